#pragma once
// The one object through which the user interface asks for the messenger's shared files: the files
// of a chat or group, of an owner, shared with the user, all files, and pictures only of each. Each
// query is answered from the local provider and, where the server may know more, also starts a
// file-information sync request whose answer arrives later through the messenger. File operations
// and web searches go to the messenger; callers get entries and copies, never the cached files.

#include <cstdint>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "messenger_files/file_content_interfaces.h"
#include "messenger_files/file_sync_records.h"
#include "messenger_files/local_file_content_provider.h"

namespace ns_kelu_messager {

class FileInfoSyncDataSink;
class IFileEventListener;
class IKeluFile;
class IKeluFileInfoContainer;
class IKeluMessageContainer;
class MMFileInfoSyncMgr;

class FileContentMgr {
 public:
  virtual ~FileContentMgr() = default;     // 0
  virtual int QueryHostPolicyLevel() = 0;  // 1
  virtual int RequestFileInfo(const Hux::CStringW& webFileId, Hux::CStringW& requestId,
                              int32_t throttleClass) = 0;  // 2
  virtual int QueryFilesById(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                             const Hux::CStringW& id, uint32_t anchorLow, uint32_t anchorHigh, int32_t count) = 0;  // 3
  virtual int QueryPicturesById(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                const Hux::CStringW& id, uint32_t anchorLow, uint32_t anchorHigh,
                                int32_t count) = 0;  // 4
  virtual int QueryOwnerFiles(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                              const Hux::CStringW& ownerJid, uint32_t anchorLow, uint32_t anchorHigh,
                              int32_t count) = 0;  // 5
  virtual int QueryOwnerPictures(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                 const Hux::CStringW& ownerJid, uint32_t anchorLow, uint32_t anchorHigh,
                                 int32_t count) = 0;  // 6
  virtual int QuerySharedWithMe(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                const Hux::CStringW& jid, uint32_t anchorLow, uint32_t anchorHigh,
                                int32_t count) = 0;  // 7
  virtual int QueryPicturesSharedWithMe(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                        const Hux::CStringW& jid, uint32_t anchorLow, uint32_t anchorHigh,
                                        int32_t count) = 0;  // 8
  virtual int QueryAllFiles(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, uint32_t anchorLow,
                            uint32_t anchorHigh, int32_t count) = 0;  // 9
  virtual int QueryAllPictures(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, uint32_t anchorLow,
                               uint32_t anchorHigh, int32_t count) = 0;  // 10
  // The caller owns the copy and gives it back through ReleaseFileCopy.
  virtual IKeluFile* CloneFileOfMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageFileId) = 0;  // 11
  virtual IKeluFile* CloneFileByWebFileId(const Hux::CStringW& webFileId) = 0;                                    // 12
  virtual int ReleaseFileCopy(IKeluFile* copy) = 0;                                                               // 13
  virtual int ShareFileToSession(const Hux::CStringW& localPath, Hux::CStringW& requestId) = 0;                   // 14
  virtual int DeleteSharedFileOfSession(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) = 0;      // 15
  virtual int DownloadFile(const Hux::CStringW& webFileId, int32_t value, Hux::CStringW& requestId) = 0;          // 16
  virtual int CheckPendingFile(const Hux::CStringW& webFileId, const Hux::CStringW& text) = 0;                    // 17
  virtual int RequestFileOperation(const Hux::CStringW& webFileId, Hux::CStringW& requestId) = 0;                 // 18
  virtual int ForwardFileToSession(const Hux::CStringW& sourceSessionId, const Hux::CStringW& messageId,
                                   const Hux::CStringW& targetSessionId, Hux::CStringW& messageIdOut) = 0;  // 19
  virtual int RenameSharedFile(const Hux::CStringW& webFileId, const Hux::CStringW& targetSessionId,
                               Hux::CStringW& messageId) = 0;  // 20
  virtual int ShareFileToSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds,
                                  Hux::CStringW& requestId) = 0;                                               // 21
  virtual int UnshareFile(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId, int32_t value) = 0;  // 22
  virtual int SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW& requestId) = 0;               // 23
  virtual int SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW& requestId) = 0;           // 24
};

// The provider and the sync manager, created together; the provider goes first.
struct FileContentCore {
  FileContentCore();
  ~FileContentCore();
  std::unique_ptr<LocalFileContentProvider> provider;
  std::unique_ptr<MMFileInfoSyncMgr> syncMgr;
};

class MSGFileContentMgr : public FileContentMgr {
 public:
  MSGFileContentMgr();
  ~MSGFileContentMgr() override;
  MSGFileContentMgr(const MSGFileContentMgr&) = delete;
  MSGFileContentMgr& operator=(const MSGFileContentMgr&) = delete;

  int QueryHostPolicyLevel() override;
  int RequestFileInfo(const Hux::CStringW& webFileId, Hux::CStringW& requestId, int32_t throttleClass) override;
  int QueryFilesById(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, const Hux::CStringW& id,
                     uint32_t anchorLow, uint32_t anchorHigh, int32_t count) override;
  int QueryPicturesById(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, const Hux::CStringW& id,
                        uint32_t anchorLow, uint32_t anchorHigh, int32_t count) override;
  int QueryOwnerFiles(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                      const Hux::CStringW& ownerJid, uint32_t anchorLow, uint32_t anchorHigh, int32_t count) override;
  int QueryOwnerPictures(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                         const Hux::CStringW& ownerJid, uint32_t anchorLow, uint32_t anchorHigh,
                         int32_t count) override;
  int QuerySharedWithMe(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, const Hux::CStringW& jid,
                        uint32_t anchorLow, uint32_t anchorHigh, int32_t count) override;
  int QueryPicturesSharedWithMe(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                const Hux::CStringW& jid, uint32_t anchorLow, uint32_t anchorHigh,
                                int32_t count) override;
  int QueryAllFiles(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, uint32_t anchorLow,
                    uint32_t anchorHigh, int32_t count) override;
  int QueryAllPictures(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, uint32_t anchorLow,
                       uint32_t anchorHigh, int32_t count) override;
  IKeluFile* CloneFileOfMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageFileId) override;
  IKeluFile* CloneFileByWebFileId(const Hux::CStringW& webFileId) override;
  int ReleaseFileCopy(IKeluFile* copy) override;
  int ShareFileToSession(const Hux::CStringW& localPath, Hux::CStringW& requestId) override;
  int DeleteSharedFileOfSession(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) override;
  int DownloadFile(const Hux::CStringW& webFileId, int32_t value, Hux::CStringW& requestId) override;
  int CheckPendingFile(const Hux::CStringW& webFileId, const Hux::CStringW& text) override;
  int RequestFileOperation(const Hux::CStringW& webFileId, Hux::CStringW& requestId) override;
  int ForwardFileToSession(const Hux::CStringW& sourceSessionId, const Hux::CStringW& messageId,
                           const Hux::CStringW& targetSessionId, Hux::CStringW& messageIdOut) override;
  int RenameSharedFile(const Hux::CStringW& webFileId, const Hux::CStringW& targetSessionId,
                       Hux::CStringW& messageId) override;
  int ShareFileToSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds,
                          Hux::CStringW& requestId) override;
  int UnshareFile(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId, int32_t value) override;
  int SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW& requestId) override;
  int SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW& requestId) override;
  int RequestFileInfoKind20(const Hux::CStringW& webFileId, Hux::CStringW& requestId);  // 25
  int RequestFileInfoKind21(const Hux::CStringW& webFileId, Hux::CStringW& requestId);  // 26
  int RequestFileInfoKind23(const Hux::CStringW& webFileId, Hux::CStringW& requestId);  // 27
  // One file's information asked again after a notice changed it (throttle class 0 to 3; 3 after a failed
  // file operation), as the kind-22 request.
  int SyncByKey(const Hux::CStringW& webFileId, Hux::CStringW& requestId, int32_t throttleClass = 0) {
    return RequestFileInfo(webFileId, requestId, throttleClass);
  }
  // For the host program: the cached message files whose names hold the text's tokens (any ASCII
  // letter case); 0 without an index.
  virtual int SearchLocalFileNames(const Hux::CStringW& text, FileContentList& result);
  // For the host program: the signed-in user's jid as the file-info container gives it; empty when none.
  virtual Hux::CStringW GetMyJid();

  // Wiring by the messenger, once.
  void BindOperator(FileContentOperator* fileOperator) { operator_ = fileOperator; }
  IFileEventListener* GetFileEventListener();
  void BindFileInfoContainer(IKeluFileInfoContainer* container);
  void BindMessageContainer(IKeluMessageContainer* container);
  void BindWebSearcher(FileContentWebSearcher* searcher);
  // The messenger's side of the file-information sync, taken by the sync at Start.
  void BindSyncDataSink(FileInfoSyncDataSink* sink) { syncSink_ = sink; }

  // After every successful sign-in, once the messenger has taken over the account: the provider takes
  // the messenger database and makes its index, then the sync takes the sink and the user's jid.
  void Start();
  // At sign-out: empties the provider's caches and the throttle; pending requests and spans stay.
  void Stop();

  int ForwardSyncResult(const Hux::CStringW& requestId, int32_t errorCode, const FileSyncReply& reply);
  int FetchPrivateStickers(Hux::CStringW& requestId);
  int RenameFileWebId(const Hux::CStringW& oldWebFileId, const Hux::CStringW& newWebFileId);

  LocalFileContentProvider* GetProvider() const { return core_ ? core_->provider.get() : nullptr; }
  MMFileInfoSyncMgr* GetSyncMgr() const { return core_ ? core_->syncMgr.get() : nullptr; }

 private:
  int RequestOneFile(int32_t kind, const Hux::CStringW& webFileId, Hux::CStringW& requestId, int32_t throttleClass);
  // Sends the list request and combines it with the local result.
  int CombineWithRequest(int localResult, int32_t kind, const Hux::CStringW& id, const std::set<int32_t>& types,
                         int32_t count, int64_t anchor, int& syncStarted, Hux::CStringW& requestId);
  void RefreshMarkedFiles(const FileContentList& result);
  void DropUnsharedEntries(FileContentList& result);
  int QueryById(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, const Hux::CStringW& id,
                int64_t anchor, int32_t count, const std::set<int32_t>& types);
  int QueryOwner(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, const Hux::CStringW& ownerJid,
                 int64_t anchor, int32_t count, const std::set<int32_t>& types);
  int QueryShared(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, const Hux::CStringW& jid,
                  int64_t anchor, int32_t count, const std::set<int32_t>& types);
  int QueryAll(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, int64_t anchor, int32_t count,
               int32_t mode);

  std::unique_ptr<FileContentCore> core_;
  FileContentOperator* operator_ = nullptr;              // not owned
  FileInfoSyncDataSink* syncSink_ = nullptr;             // not owned
  IKeluFileInfoContainer* fileInfoContainer_ = nullptr;  // not owned
};

}  // namespace ns_kelu_messager

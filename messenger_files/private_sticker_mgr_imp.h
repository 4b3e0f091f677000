#pragma once
// The user's private stickers: the list (synced ones first, then those on their way), adding a local
// picture (upload, then straight into the list) or an uploaded file (added on the server, then renamed to
// the server's sticker id), deleting, downloading and sending. List changes go through the sticker sync
// service, which keeps them in step with the server.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "messenger_files/file_transfer_info.h"
#include "messenger_files/small_records.h"
#include "hux/cstring.h"
#include "sync/sticker_operator.h"

namespace ns_kelu_syncer {
class PrivateStickerSyncService;
}

namespace ns_kelu_messager {

class IKeluFile;
class MSGFileContentMgr;

// Pictures of 8 MiB or more are refused.
constexpr int64_t kMaxStickerBytes = 8 * 1024 * 1024;

// Result codes of the sticker operations.
constexpr int kStickerFailed = 0;
constexpr int kStickerDone = 1;
constexpr int kStickerAlreadyListed = 2;
constexpr int kStickerNotListed = 3;
constexpr int kStickerTooLarge = 5;

// The user interface's listener.
class PrivateStickerMgrSink {
 public:
  virtual ~PrivateStickerMgrSink() = default;
  virtual void OnUploadResult(const Hux::CStringW& requestId, int32_t result, const StickerItem& item) = 0;
  virtual void OnAddStickerResult(int32_t result, const Hux::CStringW& requestedId, const StickerItem& item) = 0;
  virtual void OnRemoveStickerResult(int32_t result, const StickerItem& item) = 0;
  virtual void OnContentDownloaded(const Hux::CStringW& requestId, int32_t result, const TwoTextRecord& record) = 0;
  virtual void OnStickerListChanged() = 0;
  virtual void OnRequestDone(const Hux::CStringW& requestId, int32_t result) = 0;
  virtual void OnStickerFileReady(const Hux::CStringW& stickerId, const Hux::CStringW& localPath) = 0;
};

// The user interface's view.
class PrivateStickerMgr {
 public:
  virtual ~PrivateStickerMgr() = default;                                                   // 0
  virtual void SetSink(PrivateStickerMgrSink* sink) = 0;                                    // 1
  virtual int GetStickers(std::vector<StickerItem>& out) = 0;                               // 2
  virtual int AddStickerFromFile(const Hux::CStringW& path, Hux::CStringW& requestId) = 0;  // 3
  virtual int AddStickerById(const Hux::CStringW& webFileId) = 0;                           // 4
  virtual int DeleteSticker(const StickerItem& item) = 0;                                   // 5
  virtual int RequestStickerContent(const StickerItem& item, const Hux::CStringW& path,
                                    Hux::CStringW& requestId) = 0;                                          // 6
  virtual int RequestStickerPreview(const StickerItem& item, Hux::CStringW& requestId) = 0;                 // 7
  virtual int SendSticker(const StickerItem& item, const Hux::CStringW& sessionId, Hux::CStringW& id) = 0;  // 8
};

// Results of sticker requests, called by the messenger core and the application.
class StickerOperationCallBack {
 public:
  virtual ~StickerOperationCallBack() = default;                                                        // 0
  virtual void OnListFetched(const FileTransferInfo& record) = 0;                                       // 1
  virtual void OnUploadDone(const FileTransferInfo& record) = 0;                                        // 2
  virtual void OnAddDone(const FileTransferInfo& record) = 0;                                           // 3
  virtual void OnRemoveDone(const FileTransferInfo& record) = 0;                                        // 4
  virtual void OnDownloadDone(const FileTransferInfo& record) = 0;                                      // 5
  virtual void OnRequestDone(const FileTransferInfo& record) = 0;                                       // 6
  virtual void OnStickerFileReady(const Hux::CStringW& stickerId, const Hux::CStringW& localPath) = 0;  // 7
};

// What the manager needs of the file content manager (a seam, so a host or test can stand in).
class StickerFiles {
 public:
  virtual ~StickerFiles() = default;
  // The caller gives the copy back through ReleaseFileCopy; null for an unknown file.
  virtual IKeluFile* CloneFileByWebFileId(const Hux::CStringW& webFileId) = 0;
  virtual int ReleaseFileCopy(IKeluFile* copy) = 0;
  virtual int FetchPrivateStickers(Hux::CStringW& requestId) = 0;
  virtual int RenameFileWebId(const Hux::CStringW& oldId, const Hux::CStringW& newId) = 0;
  virtual int RequestFileInfoKind23(const Hux::CStringW& webFileId, Hux::CStringW& requestId) = 0;
};

class PrivateStickerMgrImp : public PrivateStickerMgr, public StickerOperator, public StickerOperationCallBack {
 public:
  // The messenger core's side of sticker requests.
  class StickerOperationDelegate {
   public:
    virtual ~StickerOperationDelegate() = default;
    // The signed-in user's jid, written into out.
    virtual Hux::CStringW& GetMyJidForStickers(Hux::CStringW& out) = 0;
    virtual int SendStickerMessage(const StickerItem& item, const Hux::CStringW& sessionId,
                                   Hux::CStringW& messageId) = 0;
    virtual int UploadSticker(const Hux::CStringW& path, Hux::CStringW& requestId) = 0;
    // Adds the sticker of that web file id to the user's list; 1 with the id its answer comes back under.
    virtual int DownloadSticker(const Hux::CStringW& webFileId, Hux::CStringW& requestId) = 0;
    virtual int RequestRemoveSticker(const StickerItem& item, Hux::CStringW& requestId) = 0;
    // Flag 0 downloads the content to the path, 1 the preview (the path is ignored).
    virtual int RequestStickerFile(const StickerItem& item, const Hux::CStringW& path, int previewFlag,
                                   Hux::CStringW& requestId) = 0;
    virtual int CancelStickerRequest(const Hux::CStringW& requestId) = 0;
  };

  PrivateStickerMgrImp();
  ~PrivateStickerMgrImp() override;
  PrivateStickerMgrImp(const PrivateStickerMgrImp&) = delete;
  PrivateStickerMgrImp& operator=(const PrivateStickerMgrImp&) = delete;

  // PrivateStickerMgr
  void SetSink(PrivateStickerMgrSink* sink) override { sink_ = sink; }
  int GetStickers(std::vector<StickerItem>& out) override;
  int AddStickerFromFile(const Hux::CStringW& path, Hux::CStringW& requestId) override;
  int AddStickerById(const Hux::CStringW& webFileId) override;
  int DeleteSticker(const StickerItem& item) override;
  int RequestStickerContent(const StickerItem& item, const Hux::CStringW& path, Hux::CStringW& requestId) override;
  int RequestStickerPreview(const StickerItem& item, Hux::CStringW& requestId) override;
  int SendSticker(const StickerItem& item, const Hux::CStringW& sessionId, Hux::CStringW& messageId) override;

  // StickerOperator
  int FetchStickers() override;
  int AddStickerOnServer(const Hux::CStringW& webFileId, Hux::CStringW& requestId) override;
  int RemoveStickerOnServer(const StickerItem& item, Hux::CStringW& requestId) override;

  // StickerOperationCallBack
  void OnListFetched(const FileTransferInfo& record) override;
  void OnUploadDone(const FileTransferInfo& record) override;
  void OnAddDone(const FileTransferInfo& record) override;
  void OnRemoveDone(const FileTransferInfo& record) override;
  void OnDownloadDone(const FileTransferInfo& record) override;
  void OnRequestDone(const FileTransferInfo& record) override;
  void OnStickerFileReady(const Hux::CStringW& stickerId, const Hux::CStringW& localPath) override;

  // Wiring after sign-in, in this order.
  void AttachSync();
  void SetFileContentMgr(MSGFileContentMgr* manager);
  // In place of the file content manager (not owned).
  void SetStickerFiles(StickerFiles* files) { files_ = files; }
  ns_kelu_syncer::PrivateStickerSyncService* GetSyncService() const { return syncService_.get(); }
  void SetDelegate(StickerOperationDelegate* delegate) { delegate_ = delegate; }

 private:
  struct StickerUploadEntry {
    int32_t kind = 1;
    StickerItem item;
    Hux::CStringW requestId;
  };

  bool InSyncedList(const Hux::CStringW& id);
  bool IsPending(const Hux::CStringW& id) const;
  bool AddPending(const StickerItem& item);
  bool RemovePending(const Hux::CStringW& id);
  void ListChanged();
  int StickerChangeBatch(const std::vector<Hux::CStringW>& ids, int32_t operation);
  void StickerOperationResult(const FileTransferInfo& record);

  std::unique_ptr<StickerFiles> ownFiles_;
  StickerFiles* files_ = nullptr;                 // the file content manager's adapter or a stand-in
  StickerOperationDelegate* delegate_ = nullptr;  // not owned
  PrivateStickerMgrSink* sink_ = nullptr;         // not owned
  std::unique_ptr<std::vector<StickerItem>> pending_;
  std::unique_ptr<std::map<Hux::CStringW, StickerUploadEntry>> uploads_;
  std::unique_ptr<ns_kelu_syncer::PrivateStickerSyncService> syncService_;
};

}  // namespace ns_kelu_messager

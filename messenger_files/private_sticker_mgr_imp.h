#pragma once
// The user's private stickers, kept in step with the server by the sticker sync service.

#include "app/file_transfer_info.h"
#include "hux/cstring.h"

namespace ns_kelu_syncer {
class PrivateStickerSyncService;
}

namespace ns_kelu_messager {

class MSGFileContentMgr;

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

class PrivateStickerMgrImp : public StickerOperationCallBack {
 public:
  // The messenger core's side of sticker requests.
  class StickerOperationDelegate {
   protected:
    ~StickerOperationDelegate() = default;
  };

  PrivateStickerMgrImp();
  virtual ~PrivateStickerMgrImp();
  PrivateStickerMgrImp(const PrivateStickerMgrImp&) = delete;
  PrivateStickerMgrImp& operator=(const PrivateStickerMgrImp&) = delete;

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
  void SetFileContentMgr(MSGFileContentMgr* manager) { fileContent_ = manager; }
  ns_kelu_syncer::PrivateStickerSyncService* GetSyncService() const { return syncService_; }
  void SetDelegate(StickerOperationDelegate* delegate) { delegate_ = delegate; }

 private:
  MSGFileContentMgr* fileContent_ = nullptr;
  StickerOperationDelegate* delegate_ = nullptr;
  ns_kelu_syncer::PrivateStickerSyncService* syncService_ = nullptr;
};

}  // namespace ns_kelu_messager

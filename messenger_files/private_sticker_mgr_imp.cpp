#include "messenger_files/private_sticker_mgr_imp.h"

// The sticker list and its sync service arrive with the sticker subsystem; results reach nobody until then.

namespace ns_kelu_messager {

PrivateStickerMgrImp::PrivateStickerMgrImp() = default;
PrivateStickerMgrImp::~PrivateStickerMgrImp() = default;

void PrivateStickerMgrImp::OnListFetched(const FileTransferInfo&) {}
void PrivateStickerMgrImp::OnUploadDone(const FileTransferInfo&) {}
void PrivateStickerMgrImp::OnAddDone(const FileTransferInfo&) {}
void PrivateStickerMgrImp::OnRemoveDone(const FileTransferInfo&) {}
void PrivateStickerMgrImp::OnDownloadDone(const FileTransferInfo&) {}
void PrivateStickerMgrImp::OnRequestDone(const FileTransferInfo&) {}
void PrivateStickerMgrImp::OnStickerFileReady(const Hux::CStringW&, const Hux::CStringW&) {}

void PrivateStickerMgrImp::AttachSync() {}

}  // namespace ns_kelu_messager

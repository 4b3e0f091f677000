// Transfer progress from the file transfer manager's pass on the tick, relayed to the user interface.

#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"

namespace ns_kelu_messager {

// The message is named by the two parts of its key. As in the other relays here, progress is
// dropped, not kept, while no UI is attached.
void CKeluMessenger::OnTransferProgress59(const MessageFileKey& key, int32_t percent, uint32_t done, uint32_t speed) {
  if (ui_) ui_->OnTransferProgress(key.session_id, key.message_id, percent, done, speed);
}

// For transfers known by a request id alone.
void CKeluMessenger::OnTransferProgress62(const Hux::CStringW& requestId, int32_t percent, uint32_t done,
                                          uint32_t speed) {
  if (ui_) ui_->OnTransferProgressC(requestId, percent, done, speed);
}

// The web file id goes along so that the UI can find the listed file. The number in the name does
// not follow the sink's letters: 61 goes to B, 62 to C.
void CKeluMessenger::OnTransferProgress61(const Hux::CStringW& requestId, const Hux::CStringW& webFileId,
                                          int32_t percent, uint32_t done, uint32_t speed) {
  if (ui_) ui_->OnTransferProgressB(requestId, webFileId, percent, done, speed);
}

void CKeluMessenger::OnTransferProgress63(const Hux::CStringW& requestId, int32_t percent, uint32_t done,
                                          uint32_t speed) {
  if (ui_) ui_->OnTransferProgressD(requestId, percent, done, speed);
}

// Carries no percent or speed, because it reports a stall and not progress.
void CKeluMessenger::OnTransferProgress66(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) {
  if (ui_) ui_->OnTransferEventC(requestId, webFileId);
}

// The stall of a message's download; OnTransferProgress65 does the same for an upload.
void CKeluMessenger::OnTransferProgress64(const MessageFileKey& key) {
  if (ui_) ui_->OnTransferEventA(key.session_id, key.message_id);
}

void CKeluMessenger::OnTransferProgress65(const MessageFileKey& key) {
  if (ui_) ui_->OnTransferEventB(key.session_id, key.message_id);
}

void CKeluMessenger::OnTransferProgress67(const Hux::CStringW& requestId) {
  if (ui_) ui_->OnTransferEventD(requestId);
}

// Differs from OnTransferProgress67 just in the sink method it reaches.
void CKeluMessenger::OnTransferProgress68(const Hux::CStringW& requestId) {
  if (ui_) ui_->OnTransferEventE(requestId);
}

}  // namespace ns_kelu_messager

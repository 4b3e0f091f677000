#include "messenger/message_resend_queue.h"

#include <algorithm>

#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

void CMessageResendQueue::Init(IMMAutoRequestSink* sink, IKeluMessagerUtil* host, CKeluMessengerData* data,
                               CMSGE2EContext* e2e) {
  sink_ = sink;
  host_ = host;
  data_ = data;
  e2e_ = e2e;
}

void CMessageResendQueue::OnTimer(Hux::Time) {}

void CMessageResendQueue::AddMessage(CKeluMessage* message, int kind) {
  if (!message) return;
  const Hux::CStringW sessionId = message->GetOwnerSessionId();
  const Hux::CStringW messageId = message->GetMessageId();
  const bool queued = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.sessionId == sessionId && e.messageId == messageId;
  });
  if (!queued) entries_.push_back({sessionId, messageId, kind});
}

int CMessageResendQueue::KindOfMessageType(int messageType) {
  switch (messageType) {
    case kSendKindPicture:
    case kSendKindPicturePng:
    case kSendKindPictureGif:
      return 2;
    case kSendKindVoice:
    case kSendKindVideo:
      return 3;
    case kSendKindFile:
      return 1;
    default:
      return 0;
  }
}

}  // namespace ns_kelu_messager

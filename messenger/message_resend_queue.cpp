#include "messenger/message_resend_queue.h"

#include <algorithm>

#include "messenger/mm_auto_request_sink.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {
constexpr int64_t kSendExpirySeconds = 10;
}  // namespace

void CMessageResendQueue::Init(IMMAutoRequestSink* sink, IKeluMessagerUtil* host, CKeluMessengerData* data,
                               CMSGE2EContext* e2e) {
  sink_ = sink;
  host_ = host;
  data_ = data;
  e2e_ = e2e;
}

void CMessageResendQueue::Clear() {
  entries_.clear();
  lastSweep_ = Hux::Time();
}

void CMessageResendQueue::OnTimer(Hux::Time now) {
  if (!lastSweep_.is_null() && now >= lastSweep_ && (now - lastSweep_).InSeconds() < kSweepSeconds) return;
  lastSweep_ = now;
  Sweep(now);
}

void CMessageResendQueue::AddMessage(CKeluMessage* message, int kind) {
  if (!message) return;
  Entry entry;
  entry.sessionId = message->GetOwnerSessionId();
  entry.localId = message->GetLocalId();
  entry.messageId = message->GetMessageId();
  if (entry.sessionId.IsEmpty() || entry.localId.IsEmpty()) return;
  const bool queued = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.sessionId == entry.sessionId && e.localId == entry.localId;
  });
  if (queued) return;
  entry.kind = kind;
  entry.created = Hux::Time::Now();
  entries_.push_back(entry);
}

bool CMessageResendQueue::IsExpired(const Entry& entry, Hux::Time now) {
  if (entry.state == kStateUploadRunning || entry.state == kStateDownloadRunning || entry.state == kStateKeyWait) {
    return false;
  }
  if (entry.created.is_null() || now.is_null() || now < entry.created) return true;
  const int64_t age = (now - entry.created).InSeconds();
  switch (entry.kind) {
    case kKindUploadThenSend:
      return age >= 120 || entry.retries >= 5;
    case kKindSend:
      return age >= kSendExpirySeconds;
    case kKindPreviewDownload:
    case kKindFilePreview:
      return age >= 120 || entry.retries >= 2;
    case kKindAudioDownload:
      return age >= 240 || entry.retries >= 2;
    default:
      return false;
  }
}

CKeluMessage* CMessageResendQueue::MessageOf(const Entry& entry) const {
  return data_ ? data_->GetCachedMessage(entry.sessionId, entry.localId) : nullptr;
}

void CMessageResendQueue::Sweep(Hux::Time now) {
  if (!IsWired()) return;
  // Reports may reach code that queues again: work on the entries present now, keep what arrives.
  std::vector<Entry> work;
  work.swap(entries_);
  std::vector<Entry> kept;
  for (Entry& entry : work) {
    // Only sends are worked on in this build; the other kinds wait untouched.
    if (entry.kind != kKindSend) {
      kept.push_back(entry);
      continue;
    }
    CKeluMessage* message = MessageOf(entry);
    if (IsExpired(entry, now)) {
      GiveUp(entry, message);
      continue;
    }
    if (!message) continue;
    if (Advance(entry, message)) kept.push_back(entry);
  }
  kept.insert(kept.end(), entries_.begin(), entries_.end());
  entries_.swap(kept);
}

bool CMessageResendQueue::Advance(Entry& entry, CKeluMessage* message) {
  // Acknowledged meanwhile: sending it again would only make a copy.
  if (message->GetMessageState() == kMessageStateSent) return false;
  if (!sink_->SendMessageNow(message)) {
    entry.retries += 1;
    return true;
  }
  // Out again under its own id; the server's acknowledgement turns it sent.
  message->SetState(kMessageStateSending);
  data_->UpdateMessageRow(message, 0, nullptr);
  entry.state = kStateDone;
  return false;
}

void CMessageResendQueue::GiveUp(const Entry& entry, CKeluMessage* message) {
  if (entry.kind != kKindUploadThenSend && entry.kind != kKindSend) return;
  if (message) {
    message->SetState(kMessageStateSendFailed);
    data_->UpdateMessageRow(message, 0, nullptr);
  }
  sink_->NotifyUI48(entry.sessionId, entry.localId, kResultExpired);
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

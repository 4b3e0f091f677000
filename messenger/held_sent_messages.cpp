/*
 * Keeps sent messages in arrival order and offers them to a caller-supplied store callback from
 * the front until one is refused. Hold starts the retry clock, StoreDue holds passes back by it,
 * and Store runs one pass and drops the messages that were taken.
 */
#include "messenger/held_sent_messages.h"

#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

HeldSentMessages::HeldSentMessages() = default;
HeldSentMessages::~HeldSentMessages() = default;

void HeldSentMessages::Hold(std::unique_ptr<CKeluMessage> message, Hux::Time now) {
  if (!message) return;
  // Only the first held message starts the wait, so steady sending cannot keep pushing the retry
  // back.
  if (held_.empty()) triedAt_ = now;
  held_.push_back({std::move(message), false});
}

CKeluMessage* HeldSentMessages::Find(const Hux::CStringW& messageId) const {
  if (messageId.IsEmpty()) return nullptr;
  for (const Held& h : held_) {
    if (h.message->GetMessageId() == messageId) return h.message.get();
  }
  return nullptr;
}

void HeldSentMessages::MarkForResend(const Hux::CStringW& messageId) {
  for (Held& h : held_) {
    if (h.message->GetMessageId() == messageId) h.resend = true;
  }
}

void HeldSentMessages::StoreDue(Hux::Time now, const StoreFn& store) {
  if (held_.empty()) return;
  // A clock set back counts as due.
  if (now >= triedAt_ && (now - triedAt_).InSeconds() < kRetrySeconds) return;
  triedAt_ = now;
  Store(store);
}

void HeldSentMessages::Store(const StoreFn& store) {
  size_t taken = 0;
  while (taken < held_.size() && store(held_[taken].message, held_[taken].resend)) ++taken;
  // With three held and the third refused, taken is 2 and the third becomes the new front.
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken));
}

}  // namespace ns_kelu_messager

/*
 * Entries wait in one list until RemoveAnswered finds their id or the timer sees them as due.
 * OnTimer moves due entries to the second list, sends them through the client and puts those that
 * went out back to wait under a new id.
 */
#include "chat_transport/private_store_retry_queue.h"

#include "qvx_xmpp/xmpp_client.h"

namespace ns_kelu_messager {

bool PrivateStoreRetryQueue::Add(const PrivateStoreRetryEntry& entry) {
  for (const PrivateStoreRetryEntry& w : waiting_) {
    if (w.requestId == entry.requestId) return false;
  }
  waiting_.push_back(entry);
  waiting_.back().sendTime = Hux::Time::Now();
  return true;
}

bool PrivateStoreRetryQueue::RemoveAnswered(const Hux::CStringW& requestId) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->requestId == requestId) {
      waiting_.erase(it);
      return true;
    }
  }
  return false;
}

void PrivateStoreRetryQueue::OnTimer() {
  const Hux::Time now = Hux::Time::Now();
  // A send time in the future keeps waiting: a clock set back must not burst re-sends.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!it->IsValid()) {
      it = waiting_.erase(it);
    } else if ((now - it->sendTime).InMilliseconds() >= kResendAfterMs) {
      // The entry is moved out before its slot is erased; erase returns the next position, so the
      // loop must not advance too.
      resend_.push_back(std::move(*it));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  if (!client_) {
    resend_.clear();
    return;
  }
  std::vector<PrivateStoreRetryEntry> pending;
  // Swapping empties resend_ before the client is called.
  pending.swap(resend_);
  for (PrivateStoreRetryEntry& entry : pending) {
    if (!entry.IsValid()) continue;
    Hux::CStringW requestId;
    int32_t result = qvx_xmpp::kXmppFailed;
    if (entry.kind == PrivateStoreRetryEntry::kStore) {
      result = client_->StorePrivate(entry.key, entry.values, &requestId);
    } else if (entry.kind == PrivateStoreRetryEntry::kFetch) {
      result = client_->FetchPrivate(entry.key, entry.values, entry.count, &requestId);
    }
    if (result != 0) continue;
    entry.requestId = requestId;
    entry.sendTime = now;
    // An entry with count 6 is still valid, goes out once more and waits with 7; the next tick
    // then drops it.
    entry.resendCount += 1;
    waiting_.push_back(std::move(entry));
  }
}

void PrivateStoreRetryQueue::Clear() {
  waiting_.clear();
  resend_.clear();
}

}  // namespace ns_kelu_messager

#pragma once
// Re-sends the messenger's own private-store requests that the server leaves unanswered: every 10 s,
// up to 8 sends in all. Main thread only; ticked by the XMPP session.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"

namespace qvx_xmpp {
class IQVXXmppClient;
}

namespace ns_kelu_messager {

struct PrivateStoreRetryEntry {
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kStore = 0;
  static constexpr int32_t kFetch = 1;
  static constexpr int32_t kMaxResends = 6;  // a copy past this count is dropped unsent

  bool IsValid() const {
    return kind != kNone && !requestId.IsEmpty() && !sendTime.is_null() && resendCount <= kMaxResends;
  }

  int32_t kind = kNone;
  Hux::CStringW requestId;
  int32_t reserved = 0;
  Hux::CStringW key;
  std::vector<Hux::CStringW> values;
  int32_t count = 0;
  Hux::Time sendTime;
  int32_t resendCount = 0;
};

class PrivateStoreRetryQueue {
 public:
  static constexpr int64_t kResendAfterMs = 10000;

  // The client is not owned and may be null.
  explicit PrivateStoreRetryQueue(qvx_xmpp::IQVXXmppClient* client) : client_(client) {}

  // False when an entry with the same request id is already waiting; else a copy stamped now waits.
  bool Add(const PrivateStoreRetryEntry& entry);
  // Removes the waiting entry with that id; false when none.
  bool RemoveAnswered(const Hux::CStringW& requestId);
  void OnTimer();
  void Clear();

  const std::vector<PrivateStoreRetryEntry>& waiting() const { return waiting_; }
  const std::vector<PrivateStoreRetryEntry>& resend() const { return resend_; }

 private:
  std::vector<PrivateStoreRetryEntry> waiting_;
  std::vector<PrivateStoreRetryEntry> resend_;
  qvx_xmpp::IQVXXmppClient* client_;
};

}  // namespace ns_kelu_messager

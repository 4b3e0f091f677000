#pragma once
// Texts that went out on the wire but that the store refused (a full disk). The user must never be invited to
// resend a text the peer already has, so the send answers success and the message waits here, in memory only,
// with what the server answered for it meanwhile, until the timer finds the store taking writes again. A text
// that the store refused before it went out is never held: that send fails and nothing goes out.
// Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"

namespace ns_kelu_messager {

class CKeluMessage;

class HeldSentMessages {
 public:
  // Writes are tried again this often while anything is held.
  static constexpr int64_t kRetrySeconds = 2;

  HeldSentMessages();
  ~HeldSentMessages();
  HeldSentMessages(const HeldSentMessages&) = delete;
  HeldSentMessages& operator=(const HeldSentMessages&) = delete;

  void Hold(std::unique_ptr<CKeluMessage> message, Hux::Time now);
  // The held message with this message id, or null.
  CKeluMessage* Find(const Hux::CStringW& messageId) const;
  // The connection dropped before the server answered it: it goes out again once stored.
  void MarkForResend(const Hux::CStringW& messageId);
  bool empty() const { return held_.empty(); }
  size_t size() const { return held_.size(); }

  // Once the retry time has passed, offers each held message, oldest first, to `store`, which answers true when
  // it took the message over (its second argument: whether it must go out again); the rest stay. The first
  // refusal ends the pass: the store refuses the others as well.
  using StoreFn = std::function<bool(std::unique_ptr<CKeluMessage>& message, bool resend)>;
  void StoreDue(Hux::Time now, const StoreFn& store);
  // The same pass at once.
  void Store(const StoreFn& store);
  void Clear() { held_.clear(); }

 private:
  struct Held {
    std::unique_ptr<CKeluMessage> message;
    bool resend = false;
  };
  std::vector<Held> held_;
  Hux::Time triedAt_;
};

}  // namespace ns_kelu_messager

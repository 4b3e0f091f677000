#pragma once

#include "chat_transport/event_distributor.h"
#include "chat_transport/msg_event_listener.h"

namespace ns_kelu_messager {

// Passes each message event on to every registered listener.
class CMSGEventDistributor : public IMSGEventListener {
 public:
  CMSGEventDistributor() = default;
  virtual ~CMSGEventDistributor() = default;

  void AddListener(IMSGEventListener* listener) { listeners_.AddListener(listener, this); }
  void RemoveListener(IMSGEventListener* listener) { listeners_.RemoveListener(listener); }
  void Clear() { listeners_.Clear(); }
  size_t GetListenerCount() const { return listeners_.GetListenerCount(); }

  int32_t OnContactGroupMembershipChanged(const Hux::CStringW& jid, int32_t value) override;
  int32_t OnDirectoryMembershipChanged(const Hux::CStringW& jid, int32_t value) override;
  int32_t OnSharedGroupChanged(const Hux::CStringW& jid, int32_t value) override;
  int32_t OnMessageExchanged(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup) override;
  int32_t OnContactInteraction(const Hux::CStringW& jid, int32_t interactionType) override;
  // OnMessageExchanged where `answer()` stands for the call to `listener`, which the caller reaches a faster way;
  // every other listener hears the event as before, in the same order.
  template <typename Answer>
  void OnMessageExchangedVia(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup,
                             const IMSGEventListener* listener, Answer&& answer) {
    listeners_.ForEach([&](IMSGEventListener* l) {
      if (l == listener)
        answer();
      else
        l->OnMessageExchanged(jid, incoming, inGroup);
    });
  }

 private:
  EventDistributor<IMSGEventListener> listeners_;
};

}  // namespace ns_kelu_messager

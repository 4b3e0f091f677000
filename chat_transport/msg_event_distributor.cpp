/*
 * Passes contact and message events on to the listeners in listeners_ with their arguments
 * unchanged. Each handler returns 0, and its lambda discards whatever a listener returns, so the
 * caller learns nothing about how an event was handled.
 */
#include "chat_transport/msg_event_distributor.h"

namespace ns_kelu_messager {

int32_t CMSGEventDistributor::OnContactGroupMembershipChanged(const Hux::CStringW& jid, int32_t value) {
  // The lambda captures by reference, so it must not be kept or run after this call returns.
  listeners_.ForEach([&](IMSGEventListener* l) { l->OnContactGroupMembershipChanged(jid, value); });
  return 0;
}

int32_t CMSGEventDistributor::OnDirectoryMembershipChanged(const Hux::CStringW& jid, int32_t value) {
  listeners_.ForEach([&](IMSGEventListener* l) { l->OnDirectoryMembershipChanged(jid, value); });
  return 0;
}

int32_t CMSGEventDistributor::OnSharedGroupChanged(const Hux::CStringW& jid, int32_t value) {
  listeners_.ForEach([&](IMSGEventListener* l) { l->OnSharedGroupChanged(jid, value); });
  return 0;
}

int32_t CMSGEventDistributor::OnMessageExchanged(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup) {
  listeners_.ForEach([&](IMSGEventListener* l) { l->OnMessageExchanged(jid, incoming, inGroup); });
  return 0;
}

int32_t CMSGEventDistributor::OnContactInteraction(const Hux::CStringW& jid, int32_t interactionType) {
  listeners_.ForEach([&](IMSGEventListener* l) { l->OnContactInteraction(jid, interactionType); });
  return 0;
}

}  // namespace ns_kelu_messager

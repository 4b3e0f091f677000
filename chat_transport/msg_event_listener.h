#pragma once
// Message events of the messenger: contact-group and directory membership, shared groups,
// messages exchanged, contact interactions.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IMSGEventListener {
 public:
  virtual int32_t OnContactGroupMembershipChanged(const Hux::CStringW& jid, int32_t value) = 0;         // 0
  virtual int32_t OnDirectoryMembershipChanged(const Hux::CStringW& jid, int32_t value) = 0;            // 1
  virtual int32_t OnSharedGroupChanged(const Hux::CStringW& jid, int32_t value) = 0;                    // 2
  virtual int32_t OnMessageExchanged(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup) = 0;  // 3
  virtual int32_t OnContactInteraction(const Hux::CStringW& jid, int32_t interactionType) = 0;          // 4

 protected:
  // Listeners are never deleted through this interface.
  ~IMSGEventListener() = default;
};

}  // namespace ns_kelu_messager

// A private-storage answer of the chat server read as a stored element's values and entries (the settings'
// elements and the read before a batched store): whatever it holds, reading ends without a crash or a leak, a
// refused answer leaves the group empty, and no value is ever named "xmlns".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/strophe_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvx_xmpp::PrivateStoreFetchedGroup group;
  const bool ok = qvx_xmpp::ReadPrivateStoreAnswer(text, "mucnotify", "kelu:notify:mucnotify", &group);
  if (!ok && (!group.items.empty() || !group.values.empty())) abort();
  if (group.values.count("xmlns")) abort();
  for (const auto& item : group.items) {
    if (item.count("xmlns")) abort();
  }
  return 0;
}

// A private-storage answer of the chat server read as a stored list, the stored value, the read positions or the
// end-to-end policy:
// whatever it holds, reading ends without a crash or a leak; a list never holds an empty or repeated id, a
// position is positive under a non-empty jid, a refused answer holds nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qvx_xmpp/strophe_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool list : {true, false}) {
    std::vector<Hux::CStringW> items;
    const bool ok = qvx_xmpp::ReadStoredListAnswer(text, "kelu:stored:list1", list, &items);
    if (!ok && !items.empty()) abort();
    if (!list) continue;
    std::set<Hux::CStringW> seen;
    for (const auto& item : items) {
      if (item.IsEmpty() || !seen.insert(item).second) abort();
    }
  }
  std::map<std::string, int64_t> positions;
  const bool read = qvx_xmpp::ReadReadPositionsAnswer(text, &positions);
  if (!read && !positions.empty()) abort();
  for (const auto& [jid, ms] : positions) {
    if (jid.empty() || ms <= 0) abort();
  }
  std::string policy;
  const bool hasPolicy = qvx_xmpp::ReadE2EPolicyAnswer(text, &policy);
  if ((!hasPolicy && !policy.empty()) || policy.size() > 1024) abort();
  return 0;
}

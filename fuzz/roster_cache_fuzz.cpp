// The roster a chat client stored on disk: whatever the file holds, reading it answers without a crash, a refused
// text leaves the record untouched, and an accepted one is bounded and reads back the same once written again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/roster_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvx_xmpp::RosterCacheRecord record;
  record.version = "untouched";
  if (!qvx_xmpp::DecodeRosterCache(text, &record)) {
    if (record.version != "untouched" || !record.items.empty()) abort();
    return 0;
  }
  if (record.version.empty() || record.items.size() > qvx_xmpp::kRosterCacheMaxItems) abort();
  qvx_xmpp::RosterCacheRecord again;
  if (!qvx_xmpp::DecodeRosterCache(qvx_xmpp::EncodeRosterCache(record), &again)) abort();
  if (again.version != record.version || again.items != record.items) abort();
  return 0;
}

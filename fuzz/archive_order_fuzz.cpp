// The times the archive order gives the messages of two conversations, driven by 4-byte steps: an operation
// (live message, forward result, one-message backward page, read position), a conversation and a 16-bit
// value that names the message ("m<value>") and gives its time (live, read position: the second plus the
// value in milliseconds) or its stamp (results: whole seconds, value / 256). A forward result that is new
// never gets the time of another message handed on in that conversation, live or forward.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "qvx_xmpp/archive_order.h"

namespace {

constexpr int64_t kSecond = 1700000000000;

struct Seen {
  std::map<std::string, int64_t> times;  // by id, live and forward
  std::map<int64_t, std::string> ids;    // by time
  std::set<std::string> all;             // every id used, backward pages included
};

void Hand(Seen& seen, const std::string& id, int64_t ms) {
  auto old = seen.times.find(id);
  if (old != seen.times.end()) {
    auto at = seen.ids.find(old->second);
    if (at != seen.ids.end() && at->second == id) seen.ids.erase(at);
  }
  seen.times[id] = ms;
  seen.ids[ms] = id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvx_xmpp::ArchiveOrder order;
  Seen seen[2];
  const std::string peers[2] = {"bob@localhost", "carol@localhost"};
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const int op = data[at] % 4;
    const int which = data[at + 1] % 2;
    const uint16_t value = static_cast<uint16_t>(data[at + 2] | (data[at + 3] << 8));
    const std::string& peer = peers[which];
    const std::string id = "m" + std::to_string(value);
    const int64_t stamp = kSecond + (value >> 8) * 1000;
    Seen& s = seen[which];
    // Past what the order remembers, an old message may be timed again.
    const bool checked = s.all.size() < qvx_xmpp::ArchiveOrder::kRememberedPerPeer;
    const bool isNew = s.all.insert(id).second;
    switch (op) {
      case 0:
        order.Remember(peer, id, kSecond + value);
        Hand(s, id, kSecond + value);
        break;
      case 1: {
        const int64_t ms = order.NextForward(peer, id, stamp);
        auto taken = s.ids.find(ms);
        if (checked && isNew && taken != s.ids.end() && taken->second != id) abort();
        Hand(s, id, ms);
        break;
      }
      case 2:
        order.BackwardPage(peer, "", {{id, stamp}});
        break;
      default:
        order.SetReadPosition(peer, id, kSecond + value);
        break;
    }
  }
  return 0;
}

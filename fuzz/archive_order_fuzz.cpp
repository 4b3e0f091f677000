// The times the archive order gives the messages of two conversations, driven by 4-byte steps: an operation, a
// conversation and a 16-bit value that names the message ("m<value>") and gives its time or stamp. Operations:
// a message timed by another clock (the second plus the value in ms), a forward result (live, offline and archive
// copies alike: stamped at whole seconds, value / 256), a backward page of one to three messages (m<value>,
// m<value+1>, ...; paging back from the last message handed on), a read position and a stored message followed
// (both at the second plus the value). What must hold:
// - a new forward result never gets the time of another message handed on in that conversation;
// - a new forward result whose stamp does not go back comes after the forward result before it;
// - a backward page of new messages is timed oldest first, below the message it pages back from;
// - each new message is found at the time it was given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qvx_xmpp/archive_order.h"

namespace {

constexpr int64_t kSecond = 1700000000000;

struct Seen {
  std::map<std::string, int64_t> times;  // by id, every message handed on
  std::map<int64_t, std::string> ids;    // by time
  std::set<std::string> all;             // every id used
  std::string last;                      // the last message handed on
  int64_t forwardMs = 0;                 // the last forward result's time and stamp
  int64_t forwardStamp = 0;
};

void Hand(Seen& seen, const std::string& id, int64_t ms) {
  auto old = seen.times.find(id);
  if (old != seen.times.end()) {
    auto at = seen.ids.find(old->second);
    if (at != seen.ids.end() && at->second == id) seen.ids.erase(at);
  }
  seen.times[id] = ms;
  seen.ids[ms] = id;
  seen.last = id;
}

void Check(bool holds) {
  if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvx_xmpp::ArchiveOrder order;
  Seen seen[2];
  const std::string peers[2] = {"bob@localhost", "carol@localhost"};
  for (size_t at = 0; at + 4 <= size; at += 4) {
    // Steps of the older four operations read as before: 4 (mod 8) follows a stored message.
    const int op = data[at] % 8 == 4 ? 4 : data[at] % 4;
    const int which = data[at + 1] % 2;
    const uint16_t value = static_cast<uint16_t>(data[at + 2] | (data[at + 3] << 8));
    const std::string& peer = peers[which];
    const std::string id = "m" + std::to_string(value);
    const int64_t stamp = kSecond + (value >> 8) * 1000;
    Seen& s = seen[which];
    // Past what the order remembers, an old message may be timed again.
    const bool checked = s.all.size() + 3 < qvx_xmpp::ArchiveOrder::kRememberedPerPeer;
    switch (op) {
      case 0: {
        s.all.insert(id);
        order.Remember(peer, id, kSecond + value);
        Hand(s, id, kSecond + value);
        break;
      }
      case 1: {
        const bool isNew = s.all.insert(id).second;
        const int64_t ms = order.NextForward(peer, id, stamp);
        if (checked && isNew) {
          auto taken = s.ids.find(ms);
          Check(taken == s.ids.end() || taken->second == id);
          if (stamp >= s.forwardStamp && s.forwardMs != 0) Check(ms > s.forwardMs);
          Check(order.IdAt(peer, ms) == id);
        }
        Hand(s, id, ms);
        s.forwardMs = ms;
        s.forwardStamp = stamp;
        break;
      }
      case 2: {
        const int length = 1 + value % 3;
        std::vector<std::pair<std::string, int64_t>> page;
        bool allNew = true;
        std::set<std::string> inPage;
        for (int i = 0; i < length; ++i) {
          const uint16_t v = static_cast<uint16_t>(value + i);
          const std::string pageId = "m" + std::to_string(v);
          allNew = allNew && s.all.count(pageId) == 0 && inPage.insert(pageId).second;
          page.push_back({pageId, kSecond + (v >> 8) * 1000});
        }
        const std::string before = s.last;
        auto beforeTime = s.times.find(before);
        const std::vector<int64_t> times = order.BackwardPage(peer, before, page);
        Check(times.size() == page.size());
        if (checked && allNew) {
          for (size_t i = 0; i < times.size(); ++i) {
            if (i > 0) Check(times[i - 1] < times[i]);
            if (beforeTime != s.times.end()) Check(times[i] < beforeTime->second);
            auto taken = s.ids.find(times[i]);
            Check(taken == s.ids.end());
            Check(order.IdAt(peer, times[i]) == page[i].first);
          }
        }
        for (size_t i = 0; i < times.size(); ++i) {
          s.all.insert(page[i].first);
          Hand(s, page[i].first, times[i]);
        }
        // The next page goes on back from its oldest.
        if (!page.empty()) s.last = page.front().first;
        break;
      }
      case 3:
        order.SetReadPosition(peer, id, kSecond + value);
        break;
      default:
        // A stored message of an earlier run: remembered when neither its id nor its time is.
        if (s.all.count(id) == 0 && s.ids.count(kSecond + value) == 0) {
          s.all.insert(id);
          Hand(s, id, kSecond + value);
        }
        order.Follow(peer, id, kSecond + value);
        break;
    }
  }
  return 0;
}

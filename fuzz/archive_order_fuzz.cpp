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
// Three more operations (13, 14 and 15 mod 16) play one conversation's archive ("a<n>", stamps counting up by the
// second, at most 40 a second) and the roads its messages take to a host that comes and goes: a message archived and
// handed on (live or offline), lost on the way (at most 8 in a row), or handed on but lost when the host is killed
// before it stored it; a forward catch-up of the archive from a point at or before the first message not handed on,
// in pages after the archive id before it (one page from the very first), possibly cut after its first page (the
// host quit); a restart (a quit or a kill) that follows what was stored. While a conversation saw only these, what
// must hold is the archive's order: every message handed on has a time after the one the archive took before it,
// also when it came later by a catch-up, and is found at that time.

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
// Fewer than the order remembers of a conversation: a restart follows them all.
constexpr size_t kArchived = 300;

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

// One conversation's archive as the scenario operations play it.
struct Archive {
  std::vector<std::pair<std::string, int64_t>> messages;  // ids and stamps, in archive order
  std::map<std::string, int64_t> handed;                   // what the host has, by id: its time
  std::set<std::string> unstored;                          // handed on, lost if the host is killed
  int64_t second = kSecond;
  int inSecond = 0;
  bool alone = true;  // no other operation touched the conversation
};

void CheckArchiveOrder(const qvx_xmpp::ArchiveOrder& order, const std::string& peer, const Archive& archive) {
  if (!archive.alone) return;
  int64_t previous = INT64_MIN;
  for (const auto& [id, stamp] : archive.messages) {
    auto handed = archive.handed.find(id);
    if (handed == archive.handed.end()) continue;
    Check(handed->second > previous);
    Check(order.IdAt(peer, handed->second) == id);
    previous = handed->second;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvx_xmpp::ArchiveOrder order;
  Seen seen[2];
  Archive archives[2];
  bool restarted = false;
  const std::string peers[2] = {"bob@localhost", "carol@localhost"};
  for (size_t at = 0; at + 4 <= size; at += 4) {
    // Steps of the older four operations read as before: 4 (mod 8) follows a stored message, 13 to 15 (mod 16) play
    // an archive.
    const int op = data[at] % 16 >= 13 ? data[at] % 16 : data[at] % 8 == 4 ? 4 : data[at] % 4;
    const int which = data[at + 1] % 2;
    const uint16_t value = static_cast<uint16_t>(data[at + 2] | (data[at + 3] << 8));
    const std::string& peer = peers[which];
    const std::string id = "m" + std::to_string(value);
    const int64_t stamp = kSecond + (value >> 8) * 1000;
    Seen& s = seen[which];
    Archive& archive = archives[which];
    if (op < 13) archive.alone = false;
    // Past what the order remembers, an old message may be timed again; a restart forgets what was handed on.
    const bool checked = s.all.size() + 3 < qvx_xmpp::ArchiveOrder::kRememberedPerPeer && !restarted;
    switch (op) {
      case 13: {
        if (archive.messages.size() >= kArchived) break;
        if ((value & 1) != 0 || archive.inSecond == 40) {
          archive.second += 1000;
          archive.inSecond = 0;
        }
        ++archive.inSecond;
        const std::string archived = "a" + std::to_string(archive.messages.size());
        archive.messages.push_back({archived, archive.second});
        // At most 8 in a row are missing when the host hands the next one on, those a kill may lose counted.
        size_t missing = 0;
        for (size_t i = archive.messages.size() - 1; i-- > 0;) {
          const std::string& before = archive.messages[i].first;
          if (archive.handed.count(before) != 0 && archive.unstored.count(before) == 0) break;
          ++missing;
        }
        int road = (value >> 1) % 4;
        if (road == 3 && missing >= 8) road = 1;
        if (road == 0 && missing < 8) break;
        archive.handed[archived] = order.NextForward(peer, archived, archive.second);
        if (road == 3) archive.unstored.insert(archived);
        // A forward result as the others are.
        s.all.insert(archived);
        Hand(s, archived, archive.handed[archived]);
        s.forwardMs = archive.handed[archived];
        s.forwardStamp = archive.second;
        CheckArchiveOrder(order, peer, archive);
        break;
      }
      case 14: {
        // The low byte: where it starts; then the page size (1 to 13, 0: one page) and whether the host quits after
        // the first page.
        size_t from = (value & 0xff) % (archive.messages.size() + 1);
        for (size_t i = 0; i < from; ++i) {
          if (archive.handed.count(archive.messages[i].first) == 0) from = i;
        }
        // One from the first message asks by time, with no archive id before its first page: that page is whole.
        const size_t pageSize = ((value >> 8) & 7) == 0 || from == 0 ? archive.messages.size() + 1
                                                                      : ((value >> 8) & 7) * 2 - 1;
        const bool cut = ((value >> 11) & 1) != 0;
        for (size_t start = from; start < archive.messages.size(); start += pageSize) {
          std::vector<qvx_xmpp::ArchiveOrder::ForwardItem> page;
          for (size_t i = start; i < archive.messages.size() && i < start + pageSize; ++i) {
            page.push_back({peer, archive.messages[i].first, archive.messages[i].second});
          }
          // A query goes on after the archive id before it.
          const std::string after = start > 0 ? archive.messages[start - 1].first : std::string();
          const std::vector<int64_t> times = order.ForwardPage(page, after, start != from);
          Check(times.size() == page.size());
          // The catch-up stores what it brings.
          for (size_t i = 0; i < page.size(); ++i) {
            archive.handed[page[i].archiveId] = times[i];
            archive.unstored.erase(page[i].archiveId);
            s.all.insert(page[i].archiveId);
            Hand(s, page[i].archiveId, times[i]);
            s.forwardMs = times[i];
            s.forwardStamp = page[i].stampMs;
          }
          CheckArchiveOrder(order, peer, archive);
          if (cut) break;
        }
        break;
      }
      case 15: {
        // A kill loses what was not stored yet; the new run follows each conversation's stored messages, oldest
        // first, as the messenger names them at the login.
        restarted = true;
        order = qvx_xmpp::ArchiveOrder();
        for (int w = 0; w < 2; ++w) {
          Archive& a = archives[w];
          for (const std::string& lost : a.unstored) {
            if ((value & 1) != 0) a.handed.erase(lost);
          }
          a.unstored.clear();
          std::map<int64_t, std::string> byTime;
          for (const auto& [id, ms] : a.handed) byTime[ms] = id;
          for (const auto& [ms, id] : byTime) order.Follow(peers[w], id, ms);
        }
        CheckArchiveOrder(order, peer, archive);
        break;
      }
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

// A new run's XMPP client knows nothing of what was stored before. Before each login it learns, per chat and room,
// the newest stored messages: the offline store's and the archive's copies of the same second are timed after them,
// and the catch-up's copy of a stored message keeps its stored time, so what the catch-up brings that was lost on
// the way to an earlier run goes below the stored messages it precedes. Chats quiet since before the catch-up's
// start only name their newest message. A list longer than the client keeps names its first chats only.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kelu_data/messenger_db.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_chat_session.h"
#include "qvx_xmpp/archive_order.h"

namespace ns_kelu_messager {

namespace {
int64_t StoredMs(Hux::Time time) {
  return time.is_null() ? 0 : (time.ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000;
}
}  // namespace

void CKeluMessenger::FollowStoredChats() {
  IMessengerDB* db = data_.Database();
  if (!db) return;
  const int64_t caughtUp = StoredMs(data_.LoadArchiveCatchUpTime());
  // No more chats than the client keeps, first in the list (unread, then the newest): with more it would forget
  // named chats to make room for others.
  struct Named {
    CKeluChatSession* session;
    bool quiet;
  };
  std::vector<Named> named;
  bool anyQuiet = false;
  int64_t quietSince = 0;  // the oldest quiet chat's last time, in seconds
  for (int i = 0; i < data_.GetSessionCount() && named.size() < qvx_xmpp::ArchiveOrder::kMaxPeers; ++i) {
    CKeluChatSession* session = data_.GetSessionAt(i);
    if (!session || session->GetLastMessageTime().is_null()) continue;
    const int64_t last = StoredMs(session->GetLastMessageTime());
    const bool quiet = caughtUp > 0 && last < caughtUp - kArchiveCatchUpMarginMs;
    if (quiet) {
      quietSince = anyQuiet ? std::min(quietSince, last / 1000) : last / 1000;
      anyQuiet = true;
    }
    named.push_back({session, quiet});
  }
  // Most chats are quiet and name their newest message alone: those of every quiet chat come in one read, not a
  // read per chat, leaving out sessions stored as older than the oldest of them (a session row keeps its last
  // time in whole seconds, never ahead of the session's). A chat that read does not cover (or all, when it
  // failed) reads its own page.
  struct Newest {
    size_t archiveAt = 0, archiveSize = 0;
    int64_t serverTime = 0;
    Hux::Time time;
    bool found = false;
  };
  std::vector<Newest> newest;
  std::u16string archiveIds;  // every archive id read, one after another
  if (anyQuiet) {
    // Named sessions by address, for the rows of the read.
    std::vector<std::pair<const CKeluChatSession*, size_t>> slots;
    slots.reserve(named.size());
    for (size_t i = 0; i < named.size(); ++i)
      if (named[i].quiet) slots.emplace_back(named[i].session, i);
    std::sort(slots.begin(), slots.end());
    newest.resize(named.size());
    if (!db->ForEachSessionNewestPosition(std::max<int64_t>(quietSince, 0), [&](const MessagePositionRow& row) {
          const CKeluChatSession* session = data_.FindSession(row.session_id);
          auto it = std::lower_bound(slots.begin(), slots.end(), std::make_pair(session, size_t{0}));
          if (!session || it == slots.end() || it->first != session) return;
          Newest& found = newest[it->second];
          found.archiveAt = archiveIds.size();
          found.archiveSize = row.archive_id.str().size();
          archiveIds += row.archive_id.str();
          found.serverTime = row.server_time;
          found.time = row.time;
          found.found = true;
        }))
      newest.clear();
  }
  Hux::CStringW archiveId;
  auto follow = [this](const Hux::CStringW& sessionId, const Hux::CStringW& archiveId, int64_t serverTime,
                       Hux::Time time) {
    // The server's time where the row has one, else the time it is shown at.
    xmpp_.FollowStoredMessage(sessionId, archiveId, serverTime > 0 ? serverTime : StoredMs(time));
  };
  for (size_t i = 0; i < named.size(); ++i) {
    const Hux::CStringW& sessionId = named[i].session->SessionIdRef();
    if (named[i].quiet && i < newest.size() && newest[i].found) {
      const Newest& found = newest[i];
      archiveId.str().assign(archiveIds, found.archiveAt, found.archiveSize);
      follow(sessionId, archiveId, found.serverTime, found.time);
      continue;
    }
    std::vector<MessageRow> rows;
    // As many as the client remembers of a chat: the catch-up may bring back its last minutes.
    const int count = named[i].quiet ? 1 : static_cast<int>(qvx_xmpp::ArchiveOrder::kRememberedPerPeer);
    if (!db->LoadMessagePage(sessionId, rows, count, 0, 0)) continue;
    // Oldest first.
    for (const MessageRow& row : rows) follow(sessionId, row.archive_id, row.server_time, row.time);
  }
}

}  // namespace ns_kelu_messager

// A new run's XMPP client knows nothing of what was stored before. Before each login it learns, per chat and room,
// the newest stored messages: the offline store's and the archive's copies of the same second are timed after them,
// and the catch-up's copy of a stored message keeps its stored time, so what the catch-up brings that was lost on
// the way to an earlier run goes below the stored messages it precedes. Chats quiet since before the catch-up's
// start only name their newest message. A list longer than the client keeps names its first chats only.

#include <string_view>
#include <unordered_map>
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
  // Most chats are quiet and name their newest message alone: those of every chat come in one read, not a
  // read per chat. A chat that read does not cover (or all, when it failed) reads its own page, as before.
  std::vector<MessagePositionRow> newest;
  const bool newestRead = db->ForEachSessionNewestPosition([&newest](MessagePositionRow&& row) {
    newest.push_back(std::move(row));
  });
  std::unordered_map<std::u16string_view, const MessagePositionRow*> newestOf;
  if (newestRead) {
    newestOf.reserve(newest.size());
    for (const MessagePositionRow& row : newest) newestOf.emplace(row.session_id.view(), &row);
  }
  auto follow = [this](const Hux::CStringW& sessionId, const Hux::CStringW& archiveId, int64_t serverTime,
                       Hux::Time time) {
    // The server's time where the row has one, else the time it is shown at.
    xmpp_.FollowStoredMessage(sessionId, archiveId, serverTime > 0 ? serverTime : StoredMs(time));
  };
  // No more chats than the client keeps, first in the list (unread, then the newest): with more it would forget
  // named chats to make room for others.
  size_t named = 0;
  for (int i = 0; i < data_.GetSessionCount() && named < qvx_xmpp::ArchiveOrder::kMaxPeers; ++i) {
    CKeluChatSession* session = data_.GetSessionAt(i);
    if (!session || session->GetLastMessageTime().is_null()) continue;
    ++named;
    const bool quiet = caughtUp > 0 && StoredMs(session->GetLastMessageTime()) < caughtUp - kArchiveCatchUpMarginMs;
    if (quiet) {
      auto it = newestOf.find(session->GetSessionId().view());
      if (it != newestOf.end()) {
        follow(session->GetSessionId(), it->second->archive_id, it->second->server_time, it->second->time);
        continue;
      }
    }
    std::vector<MessageRow> rows;
    // As many as the client remembers of a chat: the catch-up may bring back its last minutes.
    const int count = quiet ? 1 : static_cast<int>(qvx_xmpp::ArchiveOrder::kRememberedPerPeer);
    if (!db->LoadMessagePage(session->GetSessionId(), rows, count, 0, 0)) continue;
    // Oldest first.
    for (const MessageRow& row : rows) follow(session->GetSessionId(), row.archive_id, row.server_time, row.time);
  }
}

}  // namespace ns_kelu_messager

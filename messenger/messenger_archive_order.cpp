// A new run's XMPP client knows nothing of what was stored before. Before each login it learns, per chat and room,
// the newest stored messages: the offline store's and the archive's copies of the same second are timed after them,
// and the catch-up's copy of a stored message keeps its stored time, so what the catch-up brings that was lost on
// the way to an earlier run goes below the stored messages it precedes. Chats quiet since before the catch-up's
// start only name their newest message.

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
  for (int i = 0; i < data_.GetSessionCount(); ++i) {
    CKeluChatSession* session = data_.GetSessionAt(i);
    if (!session || session->GetLastMessageTime().is_null()) continue;
    const bool quiet = caughtUp > 0 && StoredMs(session->GetLastMessageTime()) < caughtUp - kArchiveCatchUpMarginMs;
    std::vector<MessageRow> rows;
    // As many as the client remembers of a chat: the catch-up may bring back its last minutes.
    const int count = quiet ? 1 : static_cast<int>(qvx_xmpp::ArchiveOrder::kRememberedPerPeer);
    if (!db->LoadMessagePage(session->GetSessionId(), rows, count, 0, 0)) continue;
    // Oldest first. The server's time where the row has one, else the time it is shown at.
    for (const MessageRow& row : rows) {
      const int64_t ms = row.server_time > 0 ? row.server_time : StoredMs(row.time);
      xmpp_.FollowStoredMessage(session->GetSessionId(), row.archive_id, ms);
    }
  }
}

}  // namespace ns_kelu_messager

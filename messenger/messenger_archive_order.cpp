// A new run's XMPP client knows nothing of what was stored before. Before each login it learns, per chat and room,
// the newest stored messages: the offline store's and the archive's copies of the same second are timed after them,
// and the catch-up's copy of a stored message keeps its stored time, so what the catch-up brings that was lost on
// the way to an earlier run goes below the stored messages it precedes. Chats active since the catch-up's start are
// named at the login with their last messages (a list longer than the client keeps names its first chats only);
// every other chat's newest is asked for when the client first meets the chat, most never are in a run.

#include <cstdint>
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
// The server's time where the row has one, else the time it is shown at.
int64_t PositionMs(int64_t serverTime, Hux::Time time) { return serverTime > 0 ? serverTime : StoredMs(time); }
}  // namespace

void CKeluMessenger::FollowStoredChats() {
  IMessengerDB* db = data_.Database();
  if (!db) return;
  // What is stored from now on is not what this login found: the client meets a chat after this run may have
  // stored its own messages of it (sent, received), which it times itself.
  int64_t storedUpTo = 0;
  if (!db->ReadHighestMessageId(&storedUpTo)) storedUpTo = -1;
  // The client asks on the main thread (inside its Process), the store's thread.
  xmpp_.AskStoredMessagesWith(
      [this, storedUpTo](const Hux::CStringW& peer, Hux::CStringW* archiveId, int64_t* ms) {
        IMessengerDB* store = data_.Database();
        MessagePositionRow row;
        if (!store || storedUpTo < 0 || !store->LoadNewestMessagePosition(peer, storedUpTo, row)) return false;
        *archiveId = std::move(row.archive_id);
        *ms = PositionMs(row.server_time, row.time);
        return *ms > 0;
      });
  const int64_t caughtUp = StoredMs(data_.LoadArchiveCatchUpTime());
  // No more chats than the client keeps, first in the list (unread, then the newest): with more it would forget
  // named chats to make room for others.
  size_t named = 0;
  std::vector<MessageRow> rows;
  for (int i = 0; i < data_.GetSessionCount() && named < qvx_xmpp::ArchiveOrder::kMaxPeers; ++i) {
    CKeluChatSession* session = data_.GetSessionAt(i);
    if (!session || session->GetLastMessageTime().is_null()) continue;
    const bool quiet = caughtUp > 0 && StoredMs(session->GetLastMessageTime()) < caughtUp - kArchiveCatchUpMarginMs;
    if (quiet) continue;
    ++named;
    const Hux::CStringW& sessionId = session->SessionIdRef();
    // As many as the client remembers of a chat: the catch-up may bring back its last minutes.
    if (!db->LoadMessagePage(sessionId, rows, static_cast<int>(qvx_xmpp::ArchiveOrder::kRememberedPerPeer), 0, 0))
      continue;
    // Oldest first.
    for (const MessageRow& row : rows) {
      xmpp_.FollowStoredMessage(sessionId, row.archive_id, PositionMs(row.server_time, row.time));
    }
  }
}

}  // namespace ns_kelu_messager

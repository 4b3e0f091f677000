#include <algorithm>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"

// Nothing the server handed over is lost by a crash: after each login the messenger asks the server's
// archive for every chat message after the stored archive id (XEP-0313 "after"), or, when no id is known or the
// server no longer knows it, since the stored catch-up time. The answers travel the normal receive road
// marked as history (stored, never announced as new); a copy already stored is dropped by its id. The
// stored id and time advance (to the last archive id answered, to the moment the query was asked) only once the
// archive answered it whole and the store refused nothing meanwhile; a crash before that repeats the catch-up.
// After that, each stored live message's archive id advances the stored id (saved by the timer), until a
// message fails to be stored: the next catch-up then starts before it.
// Room messages live in each room's own archive (room_archive_ids.h): each room keeps its last stored archive id,
// the login's room entry reads after it, and a room whose message the store refused is read again from there.

namespace ns_kelu_messager {

namespace {
int64_t Milliseconds(Hux::Time time) { return static_cast<int64_t>(time.ToTimeT()) * 1000; }
}  // namespace

int CKeluMessenger::StartArchiveCatchUp(bool fromTime) {
  catchUp_ = ArchiveCatchUp();
  liveArchiveIds_ = false;
  if (!data_.Database()) return 0;
  SaveLiveArchiveId();
  const Hux::Time now = Hux::Time::Now();
  qvx_xmpp::ArchiveQuery query;
  query.maxPages = kArchiveCatchUpPages;
  const Hux::CStringW afterId = fromTime ? Hux::CStringW() : data_.LoadArchiveLastId();
  if (!afterId.IsEmpty()) {
    query.afterId = afterId;
  } else {
    const Hux::Time stored = data_.LoadArchiveCatchUpTime();
    // A first login has nothing to catch up from yet; it sets the time from which the next one starts.
    const int64_t from = (stored.is_null() ? Milliseconds(now) : Milliseconds(stored)) - kArchiveCatchUpMarginMs;
    query.startMs = from > 0 ? from : 1;
  }
  Hux::CStringW requestId;
  if (!xmpp_.QueryArchive(query, &requestId) || requestId.IsEmpty()) {
    Hux::LogInfo("messenger", "The server's message archive could not be asked");
    return 0;
  }
  catchUp_.requestId = requestId;
  catchUp_.afterId = afterId;
  catchUp_.startMs = query.startMs;
  catchUp_.askedAt = now;
  catchUp_.storeFailures = storeFailures_;
  catchUp_.requests = 1;
  return 1;
}

int32_t CKeluMessenger::OnHistorySyncProgress(const Hux::CStringW& requestId, int32_t code,
                                              const std::vector<Hux::CStringW>& items) {
  if (requestId.IsEmpty()) return 0;
  if (requestId != catchUp_.requestId) {
    return OnHistoryFetchEnd(requestId, code, items.empty() ? Hux::CStringW() : items[0]);
  }
  catchUp_.requestId = Hux::CStringW();
  if (code == qvx_xmpp::kArchiveMore && items.size() >= 2 && !items[1].IsEmpty() &&
      catchUp_.requests < kArchiveCatchUpRequests) {
    // A long absence: the next pages continue after the last archived message.
    qvx_xmpp::ArchiveQuery query;
    query.startMs = catchUp_.startMs;
    query.afterId = items[1];
    query.maxPages = kArchiveCatchUpPages;
    Hux::CStringW next;
    if (xmpp_.QueryArchive(query, &next) && !next.IsEmpty()) {
      catchUp_.requestId = next;
      ++catchUp_.requests;
    }
    return 0;
  }
  if (code != qvx_xmpp::kArchiveComplete) {
    Hux::LogWarning("messenger", "The catch-up from the server's archive ended unfinished (%d)", code);
    // An archive id the server no longer knows (its archive was cleared or expired): ask from the time instead.
    if (code == qvx_xmpp::kArchiveFailed && !catchUp_.afterId.IsEmpty() && catchUp_.requests == 1) {
      StartArchiveCatchUp(true);
    }
    return 0;
  }
  if (storeFailures_ != catchUp_.storeFailures) {
    Hux::LogWarning("messenger", "Messages of the catch-up were not stored; the next login asks again");
    return 0;
  }
  data_.SaveArchiveCatchUpTime(catchUp_.askedAt);
  if (items.size() >= 2 && !items[1].IsEmpty()) data_.SaveArchiveLastId(items[1]);
  liveArchiveIds_ = true;
  if (!refetchAt_.is_null()) Hux::LogInfo("messenger", "The messages the store refused are stored now");
  refetchAt_ = Hux::Time();
  return 0;
}

void CKeluMessenger::OnReceivedNotStored(const CKeluMessage& message) {
  Hux::LogError("messenger", "A received message (%s from %s) could not be stored; it is fetched again later",
                Hux::ToUtf8String(message.GetMessageId()), Hux::ToUtf8String(message.GetSenderJid()));
  // Also a refusal inside a commit, which only the commit's end sees.
  NoteStoreWrite(false);
  // A room's messages are in the room's archive, not the account's.
  const Hux::CStringW owner = message.GetOwnerSessionId();
  const bool room = data_.FindGroup(owner) != nullptr;
  refused_[{owner, message.GetMessageId()}] = room;
  if (room) {
    roomArchiveIds_.OnRefused(owner, Hux::Time::Now());
    return;
  }
  // Nothing after it may move the catch-up's start past it.
  liveArchiveIds_ = false;
  if (refetchAt_.is_null()) refetchAt_ = Hux::Time::Now();
}

void CKeluMessenger::NoteStoreWrite(bool taken) {
  lastWriteTaken_ = taken;
  if (taken || storeRefusing_) return;
  storeRefusing_ = true;
  if (ui_) ui_->OnStoreWritesChanged(0, 0);
}

void CKeluMessenger::NoteStoredAgain(const CKeluMessage& message) {
  if (!refused_.empty() && refused_.erase({message.GetOwnerSessionId(), message.GetMessageId()}) > 0) ++fetchedAgain_;
}

void CKeluMessenger::CheckStoreWritesBack(Hux::Time now) {
  // Back once a write was taken and nothing refused still waits: not the held texts, not the archive's refetch.
  if (!storeRefusing_ || !lastWriteTaken_ || !refetchAt_.is_null() || !heldSends_.empty()) return;
  // Nor a room's read again while it may still bring what the room refused; what the reads did not bring is gone.
  const bool roomLeft = std::any_of(refused_.begin(), refused_.end(), [](const auto& entry) { return entry.second; });
  if (roomLeft && !roomArchiveIds_.Settled(now)) return;
  storeRefusing_ = false;
  if (ui_) ui_->OnStoreWritesChanged(1, fetchedAgain_);
  refused_.clear();
  fetchedAgain_ = 0;
}

void CKeluMessenger::RetryArchiveCatchUp(Hux::Time now) {
  if (refetchAt_.is_null() || !catchUp_.requestId.IsEmpty() || !xmpp_.IsLoggedIn()) return;
  if (now >= refetchAt_ && (now - refetchAt_).InSeconds() < kArchiveRetrySeconds) return;
  refetchAt_ = now;
  StartArchiveCatchUp();
}

void CKeluMessenger::OnArchivedMessageStored(const Hux::CStringW& archiveId) {
  if (!liveArchiveIds_ || archiveId.IsEmpty()) return;
  unsavedArchiveId_ = archiveId;
}

void CKeluMessenger::OnRoomArchivedMessageStored(const Hux::CStringW& roomJid, const Hux::CStringW& archiveId) {
  roomArchiveIds_.OnStored(roomJid, archiveId);
}

void CKeluMessenger::CatchUpRefusedRooms(Hux::Time now) {
  roomArchiveIds_.SaveUnsaved([this](const Hux::CStringW& roomJid, const Hux::CStringW& archiveId) {
    return data_.SaveRoomArchiveLastId(roomJid, archiveId) != 0;
  });
  if (!xmpp_.IsLoggedIn()) return;
  roomArchiveIds_.AskDue(now, [this](const Hux::CStringW& roomJid) {
    if (!muc_.CatchUpRoom(roomJid)) return false;
    Hux::LogInfo("messenger", "Room %s is read again for the messages the store refused", Hux::ToUtf8String(roomJid));
    return true;
  });
}

void CKeluMessenger::SaveLiveArchiveId() {
  if (unsavedArchiveId_.IsEmpty()) return;
  if (data_.SaveArchiveLastId(unsavedArchiveId_)) unsavedArchiveId_ = Hux::CStringW();
}


}  // namespace ns_kelu_messager

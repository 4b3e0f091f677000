/*
 * Fetches older messages of a session from the server's archive and reports the outcome to the
 * sync helper. FetchSessionHistory gives the helper a time bound and a count, and RequestDataSync
 * turns such a request into an archive query, keeping a tally in historyFetches_ under the query's
 * id. NoteHistoryFetchMessage adds arriving messages to that tally, OnHistoryFetchEnd passes it on
 * and remembers the archive position reached, and OnHistorySyncDone removes it, so it must come
 * last. The range methods translate between the helper's ranges and database rows.
 */
#include <algorithm>

#include "hux/log.h"
#include "kelu_data/messenger_db.h"
#include "messenger/messenger.h"
#include "messenger/messenger_helpers.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_sync_ranges.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"

// A session's older history comes from the server's message archive, a page older than a time bound at a
// time; the history-sync helper keeps which spans are stored, so scrolling back asks only for what is
// missing.

namespace ns_kelu_messager {

namespace {

// RequestDataSync returns this while the XMPP client is not logged in, apart from the 1 it returns
// for a request it cannot place.
constexpr int kNotSignedIn = 10;

}  // namespace

int CKeluMessenger::FetchSessionHistory(const Hux::CStringW& sessionId, Hux::CStringW* requestId, int64_t beforeTime,
                                        int count) {
  CKeluMessageHistorySyncHelper* helper = historySyncHolder_.Get();
  if (!helper) return 0;
  // A bound of zero or less means "from the newest message", so a time just ahead of now replaces
  // it.
  if (beforeTime <= 0) beforeTime = NowPlusOneSecondMs();
  CKeluChatSession* session = data_.FindSession(sessionId);
  if (!session) return 0;
  HistoryRequestParam request;
  request.sessionId = sessionId;
  request.groupFlag = session->IsGroup();
  request.serverTime2 = beforeTime;
  request.count = count;
  return helper->RequestHistory(request, requestId);
}

// ---- the helper's owner

int CKeluMessenger::RequestDataSync(const HistoryPendingEntry& entry, Hux::CStringW* requestId) {
  // Just the front request of the entry is sent; an entry without requests is refused with 1.
  if (entry.requests.empty()) return 1;
  if (!xmpp_.IsLoggedIn()) return kNotSignedIn;
  const HistoryRequestParam& request = entry.requests.front();
  qvx_xmpp::ArchiveQuery query;
  // Room history lives in each room's own archive, which the account's archive does not hold.
  if (request.groupFlag) return 1;
  query.with = request.sessionId;
  query.backward = true;
  // A count of 0 or less still asks for one message, and a large one is cut to the largest page
  // allowed.
  query.pageSize = std::clamp(request.count, 1, qvx_xmpp::ArchiveQuery::kMaxPageSize);
  query.maxPages = kHistoryFetchPages;
  // The archive position replaces the time bound when the bound falls within the second that
  // starts at the cursor's oldest time. With oldestMs 5000, bounds 5000 to 5999 page by id, while
  // 4999 and 6000 go by time.
  auto cursor = archiveCursors_.find(request.sessionId);
  if (cursor != archiveCursors_.end() && request.serverTime2 >= cursor->second.oldestMs &&
      request.serverTime2 - cursor->second.oldestMs < 1000) {
    // Older than the oldest message a fetch brought: the page before its archive position.
    query.beforeId = cursor->second.archiveId;
  } else if (request.serverTime2 > 0) {
    // The archive's end bound is inclusive and counts whole seconds: the bound's own second comes again, so a
    // message of that second older than the bound is not missed (copies already stored are dropped).
    query.endMs = request.serverTime2;
  }
  Hux::CStringW id;
  // A query without an id counts as failed, since its messages and its end could not be matched to
  // a tally.
  if (!xmpp_.QueryArchive(query, &id) || id.IsEmpty()) return 1;
  historyFetches_[id] = HistoryFetch{request.sessionId, 0, 0};
  if (requestId) *requestId = id;
  return 0;
}

void CKeluMessenger::NoteHistoryFetchMessage(const CKeluMessage* message) {
  if (!message || message->GetHistoryIq().IsEmpty()) return;
  auto it = historyFetches_.find(message->GetHistoryIq());
  if (it == historyFetches_.end()) return;
  int64_t ms = message->GetServerTimeValue();
  // Without a server time the message's own time serves, turned from seconds into milliseconds;
  // the cast comes first so that the product is computed in 64 bits.
  if (ms <= 0) ms = static_cast<int64_t>(message->GetTime().ToTimeT()) * 1000;
  ++it->second.count;
  // Zero stands for "no time seen yet". Times 9000, 7000 and 8000 leave 7000 here and a count of
  // 3.
  if (ms > 0 && (it->second.oldestMs == 0 || ms < it->second.oldestMs)) it->second.oldestMs = ms;
}

int32_t CKeluMessenger::OnHistoryFetchEnd(const Hux::CStringW& requestId, int32_t code,
                                          const Hux::CStringW& oldestArchiveId) {
  auto it = historyFetches_.find(requestId);
  CKeluMessageHistorySyncHelper* helper = historySyncHolder_.Get();
  if (it == historyFetches_.end() || !helper) return 0;
  const bool ok = code == qvx_xmpp::kArchiveComplete || code == qvx_xmpp::kArchiveMore;
  // A failed or empty fetch leaves the session's earlier cursor as it was.
  if (ok && !oldestArchiveId.IsEmpty() && it->second.oldestMs > 0) {
    archiveCursors_[it->second.sessionId] = ArchiveCursor{oldestArchiveId, it->second.oldestMs};
  }
  HistoryRequestParam item;
  item.sessionId = it->second.sessionId;
  // In a result, groupFlag carries the number of messages fetched, and serverTime1 the oldest
  // time, or 0 if none was seen.
  item.groupFlag = it->second.count;
  item.serverTime1 = it->second.oldestMs;
  return helper->OnHistoryResult(requestId, ok ? 0 : code, {item});
}

int32_t CKeluMessenger::OnHistorySyncDone(const Hux::CStringW& requestId) {
  CKeluMessageHistorySyncHelper* helper = historySyncHolder_.Get();
  int32_t result = 0;
  if (helper && helper->OnHistoryDone(requestId)) {
    RequestSessionListRefresh();
    result = 1;
  }
  // The tally goes whether or not the helper accepted the end, so later messages with this id are
  // ignored.
  historyFetches_.erase(requestId);
  return result;
}

void CKeluMessenger::NotifyUI55(const Hux::CStringW& requestId, const HistoryRequestParam& record, int32_t code,
                                int32_t count) {
  if (ui_) ui_->OnDataSyncEvent(requestId, record, code, count);
}

// Appends to out without clearing it; a return of 0 leaves it untouched.
int CKeluMessenger::LoadSyncRanges(const Hux::CStringW& sessionId, std::vector<HistoryRange>* out) {
  if (!data_.Database() || !out) return 0;
  std::vector<::SyncRangeRow> rows;
  if (!data_.Database()->LoadHistoryRanges(sessionId, rows)) return 0;
  for (const auto& row : rows) out->push_back(HistoryRangeOf(row));
  return 1;
}

void CKeluMessenger::DeleteSyncRanges(const Hux::CStringW& sessionId, const std::vector<HistoryRange>& ranges) {
  if (!data_.Database()) return;
  std::vector<::SyncRangeRow> rows;
  for (const HistoryRange& r : ranges) rows.push_back(SyncRangeRowOf(r));
  data_.Database()->DeleteHistoryRanges(sessionId, rows);
}

int CKeluMessenger::InsertSyncRange(const Hux::CStringW& sessionId, const HistoryRange& range, HistoryRange* out) {
  if (!data_.Database()) return 0;
  ::SyncRangeRow stored;
  if (!data_.Database()->InsertHistoryRange(sessionId, SyncRangeRowOf(range), stored)) return 0;
  // The caller gets the range as the database handed it back, not a copy of the one passed in.
  if (out) *out = HistoryRangeOf(stored);
  return 1;
}

int CKeluMessenger::UpdateSyncRange(const Hux::CStringW& sessionId, const HistoryRange& range) {
  return data_.Database() ? data_.Database()->UpdateHistoryRange(sessionId, SyncRangeRowOf(range)) : 0;
}

// ---- a chat session's questions

int CKeluMessenger::CheckSyncedHistoryTime(const Hux::CStringW& sessionId, int64_t* timeMs) {
  CKeluMessageHistorySyncHelper* helper = historySyncHolder_.Get();
  return helper ? helper->QueryRange(sessionId, timeMs) : 0;
}

int CKeluMessenger::GetSyncedHistoryTime(const Hux::CStringW& sessionId, int64_t* timeMs) {
  CKeluMessageHistorySyncHelper* helper = historySyncHolder_.Get();
  return helper ? helper->QueryRange2(sessionId, timeMs) : 0;
}

}  // namespace ns_kelu_messager

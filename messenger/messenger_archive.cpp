#include "hux/log.h"
#include "messenger/messenger.h"

// Nothing the server handed over is lost by a crash: after each login the messenger asks the server's
// archive for every chat message since the stored catch-up time. The answers travel the normal receive road
// marked as history (stored, never announced as new); a copy already stored is dropped by its id. The
// catch-up time advances to the moment the query was asked only once the archive answered it whole and the
// store refused nothing meanwhile; a crash before that repeats the catch-up from the old time.

namespace ns_kelu_messager {

namespace {
int64_t Milliseconds(Hux::Time time) { return static_cast<int64_t>(time.ToTimeT()) * 1000; }
}  // namespace

int CKeluMessenger::StartArchiveCatchUp() {
  catchUp_ = ArchiveCatchUp();
  if (!data_.Database()) return 0;
  const Hux::Time now = Hux::Time::Now();
  const Hux::Time stored = data_.LoadArchiveCatchUpTime();
  // A first login has nothing to catch up from yet; it sets the time from which the next one starts.
  const int64_t from = (stored.is_null() ? Milliseconds(now) : Milliseconds(stored)) - kArchiveCatchUpMarginMs;
  qvx_xmpp::ArchiveQuery query;
  query.startMs = from > 0 ? from : 1;
  query.maxPages = kArchiveCatchUpPages;
  Hux::CStringW requestId;
  if (!xmpp_.QueryArchive(query, &requestId) || requestId.IsEmpty()) {
    Hux::LogInfo("messenger", "The server's message archive could not be asked");
    return 0;
  }
  catchUp_.requestId = requestId;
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
    return 0;
  }
  if (storeFailures_ != catchUp_.storeFailures) {
    Hux::LogWarning("messenger", "Messages of the catch-up were not stored; the next login asks again");
    return 0;
  }
  data_.SaveArchiveCatchUpTime(catchUp_.askedAt);
  return 0;
}


}  // namespace ns_kelu_messager

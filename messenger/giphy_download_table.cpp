/*
 * Tracks running downloads in a map keyed by request id, each with a list of later requests that
 * joined it. Add opens an entry, Join attaches a waiter to it, and Take removes the entry and
 * hands the whole record, waiters included, to the caller.
 */
#include "messenger/giphy_download_table.h"

#include <algorithm>

#include "hux/guid.h"

namespace ns_kelu_messager {

int GiphyDownloadTable::Add(const Hux::CStringW& requestId, const GiphyDownloadRecord& record) {
  if (requestId.IsEmpty()) return 0;
  return entries_.emplace(requestId, record).second ? 1 : 0;
}

int GiphyDownloadTable::Take(const Hux::CStringW& requestId, GiphyDownloadRecord* out) {
  auto it = entries_.find(requestId);
  if (requestId.IsEmpty() || it == entries_.end()) return 0;
  if (out) *out = std::move(it->second);
  entries_.erase(it);
  return 1;
}

Hux::CStringW GiphyDownloadTable::FindByTarget(const Hux::CStringW& url, const Hux::CStringW& localPath) const {
  for (const auto& [id, record] : entries_) {
    if (record.url == url && record.localPath == localPath) return id;
  }
  return {};
}

// With download R and one waiter G, Forget(R) returns 0 and keeps R, Forget(G) drops G and also
// returns 0, and a second Forget(R) erases R and returns 1.
int GiphyDownloadTable::Forget(const Hux::CStringW& requestId) {
  if (requestId.IsEmpty()) return 0;
  auto it = entries_.find(requestId);
  if (it != entries_.end()) {
    if (!it->second.waiting.empty()) return 0;
    entries_.erase(it);
    return 1;
  }
  for (auto& [id, record] : entries_) {
    auto& waiting = record.waiting;
    auto found = std::find_if(waiting.begin(), waiting.end(),
                              [&](const GiphyDownloadRecord::Waiting& w) { return w.guid == requestId; });
    if (found != waiting.end()) {
      waiting.erase(found);
      break;
    }
  }
  return 0;
}

int GiphyDownloadTable::Join(const Hux::CStringW& gifId, int32_t large, const Hux::CStringW& ownText,
                             Hux::CStringW* guid) {
  for (auto& [id, record] : entries_) {
    if (record.gifId != gifId || record.large != large) continue;
    GiphyDownloadRecord::Waiting waiting{Hux::HuxGUID().ToString(), ownText};
    // Copied out before the move below, which may leave the text empty.
    if (guid) *guid = waiting.guid;
    record.waiting.push_back(std::move(waiting));
    return 1;
  }
  return 0;
}

}  // namespace ns_kelu_messager

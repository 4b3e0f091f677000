/*
 * Lets equal GIF downloads share one running request: Join adds a later requester to a matching
 * entry, and Forget withdraws a requester by id, returning 1 only when the entry itself goes.
 */
#include "messenger/pending_table.h"

#include <algorithm>

#include "hux/guid.h"

namespace ns_kelu_messager {

int GiphyDownloadTable::Forget(const Hux::CStringW& requestId) {
  if (requestId.IsEmpty()) return 0;
  auto own = entries_.find(requestId);
  if (own != entries_.end()) {
    // Others still wait for this download, so its entry stays.
    if (!own->second.waiting.empty()) return 0;
    entries_.erase(own);
    return 1;
  }
  for (auto& [id, record] : entries_) {
    auto& waiting = record.waiting;
    auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& w) { return w.first == requestId; });
    if (it == waiting.end()) continue;
    waiting.erase(it);
    return 0;
  }
  return 0;
}

int GiphyDownloadTable::Join(const Hux::CStringW& gifId, int32_t large, const Hux::CStringW& requestText,
                             Hux::CStringW* requestId) {
  for (auto& [id, record] : entries_) {
    if (record.gifId != gifId || record.large != large) continue;
    // The fresh id lets Forget withdraw this requester without touching the shared entry.
    Hux::CStringW joined = Hux::HuxGUID().ToString();
    record.waiting.emplace_back(joined, requestText);
    if (requestId) *requestId = joined;
    return 1;
  }
  return 0;
}

}  // namespace ns_kelu_messager

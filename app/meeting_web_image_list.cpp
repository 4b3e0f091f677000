/*
 * Tracks downloads by linear search; nothing enforces unique request ids, so the first match in
 * insertion order wins.
 */
#include "app/meeting_web_image_list.h"

#include <algorithm>

int MeetingWebImageList::Contains(const Hux::CStringW& url) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& item) { return item->url == url; }) ? 1 : 0;
}

// The pointer leads to the list's own item: further calls to Add leave it valid, while
// TakeByRequestId on that item or Clear ends it.
MeetingWebImageItem* MeetingWebImageList::FindByRequestId(const Hux::CStringW& requestId) {
  for (const auto& item : items_) {
    if (item->requestId == requestId) return item.get();
  }
  return nullptr;
}

void MeetingWebImageList::Add(const MeetingWebImageItem& item) {
  auto copy = std::make_unique<MeetingWebImageItem>();
  copy->Assign(item);
  items_.push_back(std::move(copy));
}

int MeetingWebImageList::TakeByRequestId(const Hux::CStringW& requestId, const Hux::CStringW& path, int error,
                                         MeetingWebImageItem& out) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item->requestId == requestId; });
  if (it == items_.end()) return 0;
  int result = 0;
  if (error == 0 && !path.IsEmpty()) {
    out.Assign(**it);
    result = 1;
  }
  // Erased only after the copy, since the iterator is read there; with a nonzero error or an empty
  // path the item still goes, and out stays untouched.
  items_.erase(it);
  return result;
}

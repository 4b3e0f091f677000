/*
 * Tops up a pool of meeting items through its sink and hands held items back to it; with a size of
 * 5 and 3 held, Tick asks for 2.
 */
#include "meetings/pre_scheduled_conf_pool.h"

#include <algorithm>

void CPreScheduledConfPool::Tick() {
  if (!sink_ || size_ <= 0 || !requestId_.IsEmpty()) return;
  int missing = size_ - static_cast<int>(GetHeldCount());
  if (missing <= 0) return;
  Hux::CStringW requestId;
  if (sink_->RequestPreScheduledConfs(requestId, missing)) requestId_ = requestId;
}

void CPreScheduledConfPool::Clear() {
  if (!sink_) return;
  std::vector<MeetingItem*> items;
  // Both lists are emptied before the sink is called, so a callback into the pool finds no item
  // that is about to be released.
  items.swap(ready_);
  items.insert(items.end(), reserved_.begin(), reserved_.end());
  reserved_.clear();
  for (MeetingItem* item : items) {
    if (item) sink_->ReleasePoolMeetingItem(item);
  }
}

void CPreScheduledConfPool::ReleaseItem(MeetingItem* item) {
  if (!item || !sink_) return;
  for (auto* list : {&ready_, &reserved_}) list->erase(std::remove(list->begin(), list->end(), item), list->end());
  sink_->ReleasePoolMeetingItem(item);
}

/*
 * Keeps one wait per key and moves it a step along a fixed chain on each NextWait, until ResetWait
 * puts it back to 0.
 */
#include "sync/sync_backoff_table.h"

namespace ns_kelu_syncer {

namespace {
int64_t Successor(int64_t wait) {
  switch (wait) {
    case -1:
      return 0;
    case 0:
      return 3;
    case 3:
      return 10;
    case 10:
      return 30;
    case 30:
      return 120;
    case 120:
      return 21600;
    // 21600 lands here and stays, so the chain ends there.
    default:
      return wait;
  }
}
}  // namespace

int64_t SyncBackoffTable::NextWait(int32_t key) {
  if (!waits_.contains(key)) ResetWait(key);
  // Keys that ResetWait ignores are inserted here, also at 0.
  int64_t& wait = waits_[key];
  wait = Successor(wait);
  return wait;
}

void SyncBackoffTable::ResetWait(int32_t key) {
  if (key == kCommit || key == kFetch) waits_[key] = 0;
}

int64_t SyncBackoffTable::CurrentWait(int32_t key) const {
  auto it = waits_.find(key);
  return it == waits_.end() ? 0 : it->second;
}

}  // namespace ns_kelu_syncer

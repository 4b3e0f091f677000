#pragma once
// Growing waits between sync attempts: 3, 10, 30, 120 seconds, then six hours until a success resets.

#include <cstdint>
#include <map>

namespace ns_kelu_syncer {

class SyncBackoffTable {
 public:
  static constexpr int32_t kCommit = 1;
  static constexpr int32_t kFetch = 2;

  // Advances the key's wait one step and answers the new wait in seconds.
  int64_t NextWait(int32_t key);
  // The wait of key 1 or 2 back to 0; other keys are ignored.
  void ResetWait(int32_t key);
  // The current wait, 0 when the key has none yet.
  int64_t CurrentWait(int32_t key) const;

 private:
  std::map<int32_t, int64_t> waits_;
};

}  // namespace ns_kelu_syncer

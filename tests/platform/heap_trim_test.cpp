// The allocator's free memory handed back: after a burst of small allocations is freed below one that
// stays, the freed pages stay resident until they are returned.

#include "hux/heap_trim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(HeapTrimTest, FreedMemoryUnderALiveBlockGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
  // 16 MiB in blocks below the threshold past which the allocator maps a block of its own.
  constexpr size_t kBlock = 4096, kBlocks = 4096;
  std::vector<void*> blocks(kBlocks);
  for (void*& block : blocks) {
    block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
  }
  // Keeps the heap's top in use, so that freeing the rest returns nothing by itself.
  void* pin = std::malloc(kBlock);
  ASSERT_NE(pin, nullptr);
  std::memset(pin, 1, kBlock);
  for (void* block : blocks) std::free(block);
  const int64_t freed = ResidentBytes();

  EXPECT_TRUE(Hux::ReturnFreeHeapToSystem());
  EXPECT_LT(ResidentBytes(), freed - static_cast<int64_t>(kBlock * kBlocks / 2));
  std::free(pin);
}

}  // namespace

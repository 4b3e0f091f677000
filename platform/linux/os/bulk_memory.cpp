#include "hux/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace Hux {
namespace {

size_t WholeUnits(size_t bytes) { return (bytes + kBulkMemoryUnit - 1) / kBulkMemoryUnit * kBulkMemoryUnit; }

}  // namespace

void* MapBulkMemory(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
  bytes = WholeUnits(bytes);
  // Mapped a unit longer, then cut to a unit's edge: a large page must start at one.
  void* raw = mmap(nullptr, bytes + kBulkMemoryUnit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto rawStart = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (rawStart + kBulkMemoryUnit - 1) & ~(uintptr_t{kBulkMemoryUnit} - 1);
  const size_t head = start - rawStart;
  if (head) munmap(raw, head);
  if (kBulkMemoryUnit - head) munmap(reinterpret_cast<void*>(start + bytes), kBulkMemoryUnit - head);
  // Only a hint: where large pages are off, the pages come one at a time.
  madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void UnmapBulkMemory(void* memory, size_t bytes) {
  if (memory) munmap(memory, WholeUnits(bytes));
}

}  // namespace Hux

#pragma once
// Blocks for the small objects a store load makes by the thousand (a contact's texts), cut from bulk chunks
// rather than allocated one by one: a large account's first look at its contacts would otherwise fault in
// its few megabytes a 4 KB page at a time. A load's first blocks come from the heap, so a small account maps
// nothing. Every block, from a chunk or the heap, goes back through Free, in any order and after the arena
// is gone; a chunk is given back to the system once the arena has left it and every block cut from it is
// freed.

#include <cstddef>

namespace ns_kelu_messager {

class BlockArena {
 public:
  // What a load takes from the heap before it maps a chunk.
  static constexpr size_t kHeapBytes = size_t{256} << 10;
  // The size of a chunk; a block too large for one comes from the heap.
  static constexpr size_t kChunkBytes = size_t{4} << 20;

  BlockArena() = default;
  ~BlockArena();
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;

  // `bytes` aligned to 8: from the arena when one is given, else from the heap (throws as operator new does).
  static void* Allocate(size_t bytes, BlockArena* arena);
  static void Free(void* block) noexcept;

  // Whether the block was cut from a chunk (tests read it).
  static bool IsFromChunk(const void* block);

 private:
  struct Chunk;
  void* Take(size_t bytes);
  void LeaveChunk();

  Chunk* chunk_ = nullptr;
  size_t used_ = 0;
  size_t fromHeap_ = 0;
  bool mapFailed_ = false;
};

}  // namespace ns_kelu_messager

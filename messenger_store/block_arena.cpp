#include "messenger_store/block_arena.h"

#include <atomic>
#include <new>

#include "hux/bulk_memory.h"

namespace ns_kelu_messager {
namespace {

// Each block is preceded by the chunk it was cut from, or null for a heap block.
constexpr size_t kTag = 8;

constexpr size_t Rounded(size_t bytes) { return (bytes + 7) & ~size_t{7}; }

}  // namespace

// At a chunk's start: one hold per block still out, and one for the arena while it cuts from the chunk.
struct BlockArena::Chunk {
  std::atomic<size_t> holds{1};

  void Release() noexcept {
    if (holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~Chunk();
    Hux::UnmapBulkMemory(this, kChunkBytes);
  }
};

namespace {

constexpr size_t kFirstBlock = Rounded(sizeof(std::atomic<size_t>));

void* Tagged(void* memory, void* chunk) {
  *static_cast<void**>(memory) = chunk;
  return static_cast<char*>(memory) + kTag;
}

}  // namespace

BlockArena::~BlockArena() { LeaveChunk(); }

void BlockArena::LeaveChunk() {
  if (chunk_) chunk_->Release();
  chunk_ = nullptr;
}

void* BlockArena::Take(size_t bytes) {
  const size_t size = kTag + Rounded(bytes);
  if (fromHeap_ < kHeapBytes || size > kChunkBytes - kFirstBlock) {
    fromHeap_ += size;
    return nullptr;
  }
  if (!chunk_ || used_ + size > kChunkBytes) {
    LeaveChunk();
    void* memory = mapFailed_ ? nullptr : Hux::MapBulkMemory(kChunkBytes);
    if (!memory) {
      mapFailed_ = true;
      return nullptr;
    }
    chunk_ = new (memory) Chunk;
    used_ = kFirstBlock;
  }
  void* block = reinterpret_cast<char*>(chunk_) + used_;
  used_ += size;
  chunk_->holds.fetch_add(1, std::memory_order_relaxed);
  return Tagged(block, chunk_);
}

void* BlockArena::Allocate(size_t bytes, BlockArena* arena) {
  if (void* block = arena ? arena->Take(bytes) : nullptr) return block;
  return Tagged(::operator new(kTag + Rounded(bytes)), nullptr);
}

void BlockArena::Free(void* block) noexcept {
  if (!block) return;
  void* memory = static_cast<char*>(block) - kTag;
  if (auto* chunk = static_cast<Chunk*>(*static_cast<void**>(memory))) {
    chunk->Release();
  } else {
    ::operator delete(memory);
  }
}

bool BlockArena::IsFromChunk(const void* block) {
  return block && *reinterpret_cast<void* const*>(static_cast<const char*>(block) - kTag) != nullptr;
}

}  // namespace ns_kelu_messager

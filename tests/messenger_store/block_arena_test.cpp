#include "messenger_store/block_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hux/bulk_memory.h"
#include "model_fakes.h"

namespace model_test {
namespace {

// Whether a mapping of this process starts at `start`.
bool MappedAt(uintptr_t start) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t from = 0;
    std::istringstream(line.substr(0, line.find('-'))) >> std::hex >> from;
    if (from == start) return true;
  }
  return false;
}

// Blocks of a load come from the heap until the load has taken its heap share, then from chunks; each keeps
// what was written to it while the others are written, and every one is freed, in any order, after the arena
// is gone. A chunk stays mapped while a block of it is held and goes with the last one.
TEST(BlockArena, BlocksOutliveTheArenaAndTheirChunkGoesWithTheLastOfThem) {
  constexpr size_t kBlock = 180;
  std::vector<void*> blocks;
  {
    BlockArena arena;
    while (blocks.size() < 2 * (BlockArena::kHeapBytes / kBlock) + 2 * (BlockArena::kChunkBytes / kBlock))
      blocks.push_back(BlockArena::Allocate(kBlock, &arena));
  }
  const auto fromChunk = std::count_if(blocks.begin(), blocks.end(), BlockArena::IsFromChunk);
  EXPECT_GT(fromChunk, 0);
  EXPECT_LT(static_cast<size_t>(fromChunk), blocks.size());
  EXPECT_FALSE(BlockArena::IsFromChunk(blocks.front()));
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 8, 0u);
    std::memset(blocks[i], static_cast<int>(i % 251), kBlock);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    ASSERT_TRUE(std::all_of(bytes, bytes + kBlock, [i](unsigned char b) { return b == i % 251; })) << i;
  }

  // The first chunk's blocks, freed in a shuffled order: its mapping stays until the last.
  const auto first = std::find_if(blocks.begin(), blocks.end(), BlockArena::IsFromChunk);
  const uintptr_t chunk = reinterpret_cast<uintptr_t>(*first) & ~(uintptr_t{Hux::kBulkMemoryUnit} - 1);
  std::vector<void*> ofChunk, others;
  for (void* block : blocks)
    (BlockArena::IsFromChunk(block) && reinterpret_cast<uintptr_t>(block) - chunk < BlockArena::kChunkBytes ? ofChunk
                                                                                                            : others)
        .push_back(block);
  std::shuffle(ofChunk.begin(), ofChunk.end(), std::mt19937(7));
  ASSERT_TRUE(MappedAt(chunk));
  for (size_t i = 0; i + 1 < ofChunk.size(); ++i) BlockArena::Free(ofChunk[i]);
  EXPECT_TRUE(MappedAt(chunk));
  BlockArena::Free(ofChunk.back());
  EXPECT_FALSE(MappedAt(chunk));
  for (void* block : others) BlockArena::Free(block);

  // Without an arena, and for a block too large for a chunk, the heap.
  void* plain = BlockArena::Allocate(kBlock, nullptr);
  EXPECT_FALSE(BlockArena::IsFromChunk(plain));
  BlockArena::Free(plain);
  BlockArena::Free(nullptr);
}

// Contacts loaded in bulk are cut from chunks with their profile texts: each answers its own texts after the
// load, a change of one answers the new text, and the contacts go in any order after the load is over.
TEST(BlockArena, ContactsLoadedInBulkAnswerTheirTextsThroughChangesAndRemovals) {
  const auto rowOf = [](int i) {
    BuddyRow row;
    row.jid = Hux::CStringW(u"user") + Hux::IntToStringW(i) + u"@chat.example.com";
    row.email = Hux::CStringW(u"user") + Hux::IntToStringW(i) + u"@mail.example.com";
    row.first_name = u"First";
    row.last_name = Hux::IntToStringW(i);
    return row;
  };
  constexpr int kContacts = 4000;
  std::vector<std::unique_ptr<CKeluBuddy>> buddies;
  {
    BlockArena arena;
    for (int i = 0; i < kContacts; ++i) {
      buddies.emplace_back(NewBuddy(nullptr, &arena));
      ASSERT_NE(buddies.back(), nullptr);
      buddies.back()->LoadFromRow(rowOf(i), &arena);
    }
  }
  EXPECT_FALSE(BlockArena::IsFromChunk(buddies.front().get()));
  EXPECT_TRUE(BlockArena::IsFromChunk(buddies.back().get()));
  for (int i = 0; i < kContacts; i += 3) buddies[i]->SetLastName(Hux::CStringW(u"Changed ") + Hux::IntToStringW(i));
  std::vector<int> order(kContacts);
  for (int i = 0; i < kContacts; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  for (int i : order) {
    const BuddyRow row = rowOf(i);
    ASSERT_EQ(buddies[i]->GetJid(), row.jid) << i;
    ASSERT_EQ(buddies[i]->GetEmail(), row.email) << i;
    ASSERT_EQ(buddies[i]->GetFirstName(), u"First") << i;
    ASSERT_EQ(buddies[i]->GetLastName(), i % 3 ? row.last_name : Hux::CStringW(u"Changed ") + Hux::IntToStringW(i))
        << i;
    buddies[i].reset();
  }
}

}  // namespace
}  // namespace model_test

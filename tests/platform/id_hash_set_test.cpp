#include "hux/id_hash_set.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace Hux {
namespace {

// Against a counted map, with hashes crowded into few slots at the table's end and start, so probe runs
// collide, wrap and get holes punched into them; the table also grows (by adding or reserving room) and is
// cleared on the way. Adding unless present must add exactly when no entry of the hash is left.
TEST(IdHashSetTest, BehavesAsAMultisetUnderCrowdedHashes) {
  std::mt19937 random(7);
  IdHashSet set;
  std::map<IdHashSet::Hash, int> counts;
  auto hashOf = [&] {
    // Whatever the table's size, these take its last slots (low bits all ones) or its first ones.
    const IdHashSet::Hash crowded[] = {4095, 8191, 16383, 4094, 12286, 1, 4096, 8192, 3, 2047};
    return random() % 3 ? crowded[random() % 10] : IdHashSet::Hash{1} + random() % 2000;
  };
  for (int step = 0; step < 8000; ++step) {
    const IdHashSet::Hash hash = hashOf();
    const int action = static_cast<int>(random() % 10);
    if (action < 3) {
      set.Add(hash);
      ++counts[hash];
    } else if (action < 5) {
      const bool absent = counts[hash] == 0;
      ASSERT_EQ(set.AddIfAbsent(hash), absent) << step;
      if (absent) ++counts[hash];
    } else if (action < 9) {
      const bool had = counts[hash] > 0;
      ASSERT_EQ(set.RemoveOne(hash), had) << step;
      if (had) --counts[hash];
    } else if (step % 3000 == 9) {
      set.clear();
      counts.clear();
    } else {
      set.Reserve(random() % 600);
    }
    if (step % 41 == 0) {
      size_t total = 0;
      for (const auto& [h, n] : counts) {
        ASSERT_EQ(set.MayContain(h), n > 0) << step << " " << h;
        total += static_cast<size_t>(n);
      }
      ASSERT_EQ(set.size(), total);
    }
  }
}

TEST(IdHashSetTest, EmptyAndZeroHash) {
  IdHashSet set;
  EXPECT_FALSE(set.MayContain(IdHashSet::HashOf(u"1")));
  EXPECT_FALSE(set.RemoveOne(5));
  set.Add(IdHashSet::HashOf(u"a"));
  EXPECT_TRUE(set.MayContain(IdHashSet::HashOf(u"a")));
  EXPECT_FALSE(set.MayContain(IdHashSet::HashOf(u"b")));
}

// Hashes equal in their low 32 bits are told apart: a long history holds such pairs, and each one taken
// for a repeat costs a search of the whole list.
TEST(IdHashSetTest, HashesDifferingOnlyInTheirHighBitsAreApart) {
  IdHashSet set;
  const uint64_t low = 0x9e3779b9;
  const auto high = [&](int bit) { return static_cast<IdHashSet::Hash>(low | uint64_t{1} << bit); };
  set.Add(low);
  EXPECT_FALSE(set.MayContain(high(40)));
  EXPECT_TRUE(set.AddIfAbsent(high(63)));
  EXPECT_TRUE(set.RemoveOne(low));
  EXPECT_FALSE(set.MayContain(low));
  EXPECT_TRUE(set.MayContain(high(63)));
}

}  // namespace
}  // namespace Hux

/*
 * Checks the text form of generated GUIDs and the random functions under a scripted sequence.
 * ScopedRandom replaces the generator for its lifetime, so the order of calls decides which number
 * each one gets.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hux/guid.h"
#include "hux/random.h"
#include "platform/testing/scoped_random.h"

namespace {

TEST(GuidTest, VersionFourUpperCaseWithHyphensNoBraces) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string text = Hux::HuxGUID().ToStringA().str();
    ASSERT_EQ(text.size(), 36u) << text;
    for (size_t p = 0; p < text.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(text[p], '-') << text;
      } else {
        EXPECT_TRUE((text[p] >= '0' && text[p] <= '9') || (text[p] >= 'A' && text[p] <= 'F')) << text;
      }
    }
    EXPECT_EQ(text[14], '4') << text;
    // The variant sits in the top two bits of this digit, binary 10, which leaves only 8, 9, A and
    // B.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
  Hux::HuxGUID g;
  std::string narrow = g.ToStringA().str();
  EXPECT_EQ(g.ToString().str(), std::u16string(narrow.begin(), narrow.end()));
}

TEST(RandomTest, ScopedSequenceFeedsKRandAndRandom32AndRecordsSeeds) {
  {
    hux_test::ScopedRandom random({5, 0x1234, 0x5678});
    k_srand(42);
    EXPECT_EQ(k_rand(), 5);
    // Takes two numbers, the first as the high half: 0x1234 and 0x5678 give 0x12345678. That uses
    // up the list.
    EXPECT_EQ(Hux::Random32(), (0x1234u << 16) + 0x5678u);
    EXPECT_EQ(k_rand(), 5);  // the sequence repeats when used up
    ASSERT_FALSE(random.seeds().empty());
    EXPECT_EQ(random.seeds().front(), 42u);
  }
  // Restored: the runtime's generator again, reproducible after a seed.
  k_srand(7);
  int first = k_rand();
  k_srand(7);
  EXPECT_EQ(k_rand(), first);
}

}  // namespace

#include "messenger_store/loaded_id_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hux/number.h"

namespace ns_kelu_messager {
namespace {

TEST(LoadedIdIndexTest, OnlyCanonicalDecimalsAreRowIds) {
  struct Case {
    const char16_t* id;
    bool row;
    uint64_t value;
  };
  const Case cases[] = {
      {u"7", true, 7},
      {u"0", true, 0},
      {u"1073741825", true, 1073741825},
      {u"999999999999999999", true, 999999999999999999ull},  // 18 digits: the most kept as a number
      {u"1000000000000000000", false, 0},                    // 19 digits
      {u"007", false, 0},                                      // another spelling of 7
      {u"00", false, 0},
      {u"", false, 0},
      {u"12a", false, 0},
      {u"-1", false, 0},
      {u"m-1", false, 0},
      {u"\u0661", false, 0},  // a digit, but not an ASCII one
  };
  for (const Case& c : cases) {
    const LoadedIdIndex::Key key = LoadedIdIndex::KeyOf(Hux::CStringW(c.id));
    EXPECT_EQ(key.row, c.row) << Hux::CStringW(c.id).view().size();
    if (c.row) {
      EXPECT_EQ(key.value, c.value);
    }
  }
}

// Against a counted map of the ids themselves: row ids crowded into few words and spread far apart, ids that
// are no row ids, and spellings of one number that are not the same id. Adding unless present must add
// exactly when no entry of the id is left; the index must answer for every id as the map does.
TEST(LoadedIdIndexTest, BehavesAsAMultisetOfIds) {
  std::vector<Hux::CStringW> ids;
  for (int i = 0; i < 200; ++i) ids.push_back(Hux::IntToStringW(i));
  for (uint64_t far : {64ull, 127ull, 128ull, 1073741825ull, 4294967295ull, 999999999999999999ull})
    ids.push_back(Hux::UInt64ToStringW(far));
  for (const char16_t* other : {u"007", u"07", u"a", u"m-1", u"", u"18446744073709551616", u"1000000000000000000"})
    ids.push_back(Hux::CStringW(other));
  std::mt19937 random(11);
  LoadedIdIndex index;
  std::map<Hux::CStringW, int> counts;
  for (int step = 0; step < 20000; ++step) {
    const Hux::CStringW& id = ids[random() % ids.size()];
    const LoadedIdIndex::Key key = LoadedIdIndex::KeyOf(id);
    const int action = static_cast<int>(random() % 10);
    if (action < 3) {
      index.Add(key);
      ++counts[id];
    } else if (action < 6) {
      const bool absent = counts[id] == 0;
      ASSERT_EQ(index.AddIfAbsent(key), absent) << step;
      if (absent) ++counts[id];
    } else if (action < 9 || step % 5000 != 9) {
      const bool had = counts[id] > 0;
      ASSERT_EQ(index.RemoveOne(key), had) << step;
      if (had) --counts[id];
    } else {
      index.clear();
      counts.clear();
    }
    if (step % 97 == 0) {
      for (const Hux::CStringW& each : ids)
        ASSERT_EQ(index.MayContain(LoadedIdIndex::KeyOf(each)), counts[each] > 0) << step;
    }
  }
}

TEST(LoadedIdIndexTest, ManyRowsOfOneChatAndOfManyChats) {
  LoadedIdIndex index;
  // Every row of one chat, then one row in 97 of a busy account: the table grows through both.
  for (uint64_t row = 1; row <= 20000; ++row) ASSERT_TRUE(index.AddIfAbsent({row, true}));
  for (uint64_t row = 100000; row < 100000 + 97 * 20000; row += 97) ASSERT_TRUE(index.AddIfAbsent({row, true}));
  for (uint64_t row = 1; row <= 20000; ++row) ASSERT_TRUE(index.MayContain({row, true})) << row;
  for (uint64_t row = 100000; row < 100000 + 97 * 20000; row += 97) {
    ASSERT_TRUE(index.MayContain({row, true})) << row;
    ASSERT_FALSE(index.MayContain({row + 1, true})) << row;
  }
  EXPECT_FALSE(index.MayContain({0, true}));
  EXPECT_FALSE(index.MayContain({20001, true}));
  for (uint64_t row = 1; row <= 20000; row += 2) ASSERT_TRUE(index.RemoveOne({row, true}));
  for (uint64_t row = 1; row <= 20000; ++row) ASSERT_EQ(index.MayContain({row, true}), row % 2 == 0) << row;
}

// A look-up of a row whose word has no slot walks until it meets a free slot: the table is never full, at any
// count of words it holds. A table let fill up would make that walk endless, so a watchdog ends the program.
TEST(LoadedIdIndexTest, AnAbsentRowIsAnsweredAtEveryFillOfTheTable) {
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int waited = 0; !done && waited < 3000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      std::fprintf(stderr, "a look-up of an absent row did not end\n");
      std::abort();
    }
  });
  LoadedIdIndex index;
  for (uint64_t word = 0; word < 600; ++word) {
    ASSERT_TRUE(index.AddIfAbsent({word * 64 + 5, true}));
    EXPECT_FALSE(index.MayContain({(word + 100000) * 64 + 5, true})) << word;
    EXPECT_FALSE(index.RemoveOne({(word + 100000) * 64 + 5, true})) << word;
  }
  done = true;
  watchdog.join();
}

}  // namespace
}  // namespace ns_kelu_messager

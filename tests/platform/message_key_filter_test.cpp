// The duplicate filter never rules out a key it was told of, rules out nearly every other, and asks to be read
// again once it holds more keys than it was sized for.

#include "platform/linux/messenger_db/message_key_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(MessageKeyFilter, HoldsEveryKeyAddedAndRulesOutNearlyAllOthers) {
  std::mt19937_64 random(7);
  for (const size_t sized : {0, 1000, 100000}) {
    SCOPED_TRACE(sized);
    MessageKeyFilter filter;
    EXPECT_TRUE(filter.MayHold(1));  // not read yet: anything may be stored
    filter.Reset(sized);
    const size_t added = sized + 4096;  // as many as it holds before it asks to be read again
    std::vector<int64_t> keys(added);
    for (int64_t& key : keys) {
      key = static_cast<int64_t>(random());
      filter.Add(key);
    }
    ASSERT_TRUE(filter.loaded());
    for (const int64_t key : keys) ASSERT_TRUE(filter.MayHold(key));
    int held = 0;
    const int others = 100000;
    for (int i = 0; i < others; ++i) held += filter.MayHold(static_cast<int64_t>(random()));
    EXPECT_LT(held, others / 50);
  }
}

TEST(MessageKeyFilter, PastItsSizeItAsksToBeReadAgain) {
  MessageKeyFilter filter;
  filter.Reset(10);
  int added = 0;
  while (filter.loaded() && added < 100000) filter.Add(++added);
  EXPECT_EQ(added, 2 * 10 + 4096 + 1);
  EXPECT_TRUE(filter.MayHold(-5));  // unread again: anything may be stored
}

}  // namespace

// When deferred contact records are due to be written.

#include "messenger/pending_batch.h"

#include <gtest/gtest.h>

#include "messenger_store/contact_weight.h"

namespace ns_kelu_messager {
namespace {

Hux::Time At(int64_t seconds) { return Hux::Time::FromTimeT(1700000000 + seconds); }

TEST(PendingBatchTest, DueAtOneHundredSavesOrThreeHundredSecondsAfterTheFirstTest) {
  PendingBatch batch;
  EXPECT_FALSE(batch.IsDue(At(0))) << "an empty batch is never due";
  EXPECT_TRUE(batch.StartTime().is_null());

  // The same jid saved 100 times: one record, and due.
  for (int i = 0; i < 99; ++i) batch.Add(u"a@x", ContactWeightRecord());
  EXPECT_FALSE(batch.IsDue(At(0)));
  batch.Add(u"a@x", ContactWeightRecord());
  EXPECT_EQ(batch.Entries().size(), 1u);
  EXPECT_TRUE(batch.IsDue(At(0)));

  // One save: the first test sets the start time; due 300 seconds after it, not after the save.
  batch.Init();
  batch.Add(u"b@x", ContactWeightRecord());
  EXPECT_TRUE(batch.StartTime().is_null()) << "the save itself sets no start time";
  EXPECT_FALSE(batch.IsDue(At(100)));
  EXPECT_EQ(batch.StartTime(), At(100));
  EXPECT_FALSE(batch.IsDue(At(399)));
  EXPECT_TRUE(batch.IsDue(At(400)));

  // A clock set back before the start time makes the next test due.
  EXPECT_TRUE(batch.IsDue(At(50)));

  // After a login the start time is unset again and the next test restarts the period.
  batch.ClearStartTime();
  EXPECT_FALSE(batch.IsDue(At(500)));
  EXPECT_FALSE(batch.IsDue(At(799)));
  EXPECT_TRUE(batch.IsDue(At(800)));
}

// The write tries the insert first for a contact the store had no row for when the batch first counted it.
TEST(PendingBatchTest, AContactNewToTheStoreStaysNewUntilTheBatchIsWritten) {
  PendingBatch batch;
  ContactWeightRecord later;
  later.fields[kWeightReceivedDirect] = 2;
  batch.Add(u"new@x", ContactWeightRecord(), 1);
  batch.Add(u"new@x", later, 0);
  batch.Add(u"known@x", ContactWeightRecord(), 0);
  batch.Add(u"known@x", later, 0);
  ASSERT_EQ(batch.Entries().size(), 2u);
  EXPECT_EQ(batch.Entries().at(u"new@x").isNew, 1);
  EXPECT_EQ(batch.Entries().at(u"new@x").record.fields[kWeightReceivedDirect], 2u) << "the last record is kept";
  EXPECT_EQ(batch.Entries().at(u"known@x").isNew, 0);
}

}  // namespace
}  // namespace ns_kelu_messager

// When deferred contact records are due to be written.

#include "messenger/pending_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hux/number.h"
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
  EXPECT_EQ(batch.Size(), 1u);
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
  ASSERT_EQ(batch.Size(), 2u);
  ASSERT_TRUE(batch.Find(u"new@x") && batch.Find(u"known@x"));
  EXPECT_EQ(batch.Find(u"new@x")->isNew, 1);
  EXPECT_EQ(batch.Find(u"new@x")->record.fields[kWeightReceivedDirect], 2u) << "the last record is kept";
  EXPECT_EQ(batch.Find(u"known@x")->isNew, 0);
}

// A contact's slot reaches its waiting record only in the batch that filled it: after a write, or in another
// batch, the save finds the jid again, so no record goes to the wrong contact or into an emptied batch.
TEST(PendingBatchTest, ASlotReachesTheRecordOnlyInTheBatchThatFilledIt) {
  auto record = [](uint32_t count) {
    ContactWeightRecord r;
    r.fields[kWeightReceivedDirect] = count;
    return r;
  };
  PendingBatch batch;
  BatchSlot a, b;
  batch.Add(u"a@x", record(1), 1, &a);
  batch.Add(u"b@x", record(1), 0, &b);
  batch.Add(u"a@x", record(2), 0, &a);
  batch.Add(u"a@x", record(3), 0);
  batch.Add(u"b@x", record(4), 0, &b);
  ASSERT_EQ(batch.Size(), 2u);
  EXPECT_EQ(batch.Count(), 5u);
  EXPECT_EQ(batch.Find(u"a@x")->record.fields[kWeightReceivedDirect], 3u);
  EXPECT_EQ(batch.Find(u"a@x")->isNew, 1);
  EXPECT_EQ(batch.Find(u"b@x")->record.fields[kWeightReceivedDirect], 4u);

  // Each slot was filled before the write, one of them for another contact.
  batch.Init();
  batch.Add(u"b@x", record(5), 0, &a);
  batch.Add(u"a@x", record(6), 0, &b);
  ASSERT_EQ(batch.Size(), 2u);
  EXPECT_EQ(batch.Find(u"b@x")->record.fields[kWeightReceivedDirect], 5u);
  EXPECT_EQ(batch.Find(u"a@x")->record.fields[kWeightReceivedDirect], 6u);
  EXPECT_EQ(batch.Find(u"a@x")->isNew, 0) << "new only until the batch that knew it was written";

  PendingBatch other;
  other.Add(u"c@x", record(7), 0, &a);
  EXPECT_EQ(other.Find(u"c@x")->record.fields[kWeightReceivedDirect], 7u);
  EXPECT_EQ(batch.Find(u"b@x")->record.fields[kWeightReceivedDirect], 5u) << "another batch's slot is not followed";
}

TEST(PendingBatchTest, WaitingRecordsAreGivenInJidOrder) {
  PendingBatch batch;
  std::vector<Hux::CStringW> jids;
  // Short jids, and long ones alike in their first eight code units.
  for (int i = 0; i < 40; ++i) {
    jids.push_back(Hux::CStringW(u"user") + Hux::IntToStringW((i * 17) % 40) + u"@x");
    jids.push_back(Hux::CStringW(u"colleague.") + Hux::IntToStringW((i * 13) % 40) + u"@x");
  }
  jids.push_back(u"u");
  jids.push_back(u"user");
  jids.push_back(Hux::CStringW(u"user") + Hux::CStringW(std::u16string(1, u'\0')));
  for (const auto& jid : jids) batch.Add(jid, ContactWeightRecord());
  std::sort(jids.begin(), jids.end());
  std::vector<Hux::CStringW> order;
  for (const ContactRecordSave& save : batch.Sorted()) order.push_back(*save.jid);
  EXPECT_EQ(order, jids);
}

}  // namespace
}  // namespace ns_kelu_messager

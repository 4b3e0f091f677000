/*
 * Checks that sync entities hand out their payload by real type and that copies share nothing.
 * MakeSyncEntity wraps the items in a holder, and the extractors copy them out again when the
 * entity's class fits. Copying a holder clones its entity, and a SyncChange takes its own clone in
 * the same way.
 */
#include "sync/sync_entity.h"

#include <gtest/gtest.h>

namespace {

using namespace ns_kelu_syncer;

SyncRecord Record(const char* v) {
  SyncRecord r;
  r.triple = GetPSKeyMucNotify();
  r.entryValues["v"] = v;
  return r;
}

TEST(SyncEntityTest, ExtractorsGoByDynamicTypeNotStoredId) {
  SyncEntityHolder overall = MakeSyncEntity<kSyncTypeOverallConfig>({Record("a")});
  std::vector<SyncRecord> out = {Record("kept")};
  // Both hold SyncRecord items, yet a type-8 entity is not a type-5 one.
  EXPECT_FALSE(ExtractSyncItems<kSyncTypeMucNotify>(overall, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].entryValues["v"], "kept");
  EXPECT_FALSE(ExtractSyncItems<kSyncTypeMucNotify>(SyncEntityHolder(), out));

  // The stored id now claims the other type, yet the answers must stay the same.
  overall.get()->typeId = kSyncTypeMucNotify;
  EXPECT_FALSE(ExtractSyncItems<kSyncTypeMucNotify>(overall, out));
  // A successful extraction replaces the list: "kept" is gone and the size is still 1.
  ASSERT_TRUE(ExtractSyncItems<kSyncTypeOverallConfig>(overall, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].entryValues["v"], "a");

  std::vector<MarkUnreadItem> marks = {MarkUnreadItem{}};
  EXPECT_FALSE(ExtractMarkUnreadItems(overall, marks));
  EXPECT_EQ(marks.size(), 1u);
}

TEST(SyncEntityTest, FactoryAndClonesKeepTypeIdAndPayloadApart) {
  SyncEntityHolder empty = MakeSyncEntity<kSyncTypeSticker>({});
  EXPECT_EQ(empty.get()->typeId, kSyncTypeSticker);
  std::vector<Hux::CStringW> ids = {u"x"};
  ASSERT_TRUE(ExtractStickerItems(empty, ids));
  EXPECT_TRUE(ids.empty());

  SyncEntityHolder a = MakeSyncEntity<kSyncTypeSticker>({u"s1", u"s2"});
  // An id no factory call here assigned shows that the clone copies the field instead of deriving
  // it from the type.
  a.get()->typeId = 42;
  SyncEntityHolder b = a;
  ASSERT_NE(a.get(), b.get());
  EXPECT_EQ(b.get()->typeId, 42);
  // Emptying the payload of a after the copy must leave both strings in b.
  static_cast<SyncEntityImp<kSyncTypeSticker>*>(a.get())->payload.clear();
  ASSERT_TRUE(ExtractStickerItems(b, ids));
  EXPECT_EQ(ids, (std::vector<Hux::CStringW>{u"s1", u"s2"}));

  // Releasing returns 0 and leaves the holder empty, so it tests false.
  EXPECT_EQ(a.ReleaseOwnedObject(), 0);
  EXPECT_FALSE(a);
}

TEST(SyncEntityTest, ChangesCloneTheirEntityOrKeepNull) {
  // A change may carry no entity, so copying has to cope with null.
  SyncChange none(kSyncOpDelete, SyncEntityHolder());
  SyncChange copy = none;
  EXPECT_EQ(copy.operation, kSyncOpDelete);
  EXPECT_EQ(copy.entity.get(), nullptr);

  SyncEntityHolder holder = MakeSyncEntity<kSyncTypeMucNotify>({Record("a")});
  SyncChange change(kSyncOpAdd, holder);
  SyncChange second = change;
  EXPECT_NE(change.entity.get(), holder.get());
  EXPECT_NE(second.entity.get(), change.entity.get());
  std::vector<SyncRecord> out;
  ASSERT_TRUE(ExtractSyncItems<kSyncTypeMucNotify>(second.entity, out));
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace

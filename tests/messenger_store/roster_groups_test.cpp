/*
 * Checks how contact groups follow the server's roster: parsing group texts, finding or creating
 * groups, applying sync records and folding the member journal. A sync record changes the group in
 * memory at once but puts its member changes in a journal in the database. SyncGroupBuddies then
 * folds that journal into the stored member rows, and with argument 1 into the cached groups too.
 * Many tests therefore compare both the cached members and the stored rows.
 */
#include <gtest/gtest.h>

#include "kelu_data/messenger_db.h"
#include "messenger_store/group_sync_record.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/roster_group_text.h"
#include "store_fakes.h"

namespace store_test {
namespace roster_groups_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kAnn[] = u"ann@chat.test";

TEST(RosterGroupText, ParsesKeyTypeAndName) {
  struct Case {
    const char16_t* text;
    int result;
    const char16_t* key;
    int type;
    const char16_t* name;
  };
  // Parts are split at a double hash, and a single one belongs to the key. A type that is no
  // number or does not fit gives 0, a negative one is kept, and anything after the third part is
  // dropped. "####" still succeeds with every part empty; only an empty text fails.
  const Case cases[] = {
      {u"kl.7##60##Directory", 1, u"kl.7", 60, u"Directory"},
      {u"Friends", 1, u"Friends", 0, u""},
      {u"k##x5##n", 1, u"k", 0, u"n"},
      {u"k##5", 1, u"k", 5, u""},
      {u"k##5##", 1, u"k", 5, u""},
      {u"k##5##n##extra##more", 1, u"k", 5, u"n"},
      {u"####", 1, u"", 0, u""},
      {u"k##99999999999999999999##n", 1, u"k", 0, u"n"},
      {u"k##-3##n", 1, u"k", -3, u"n"},
      {u"k#5#n", 1, u"k#5#n", 0, u""},
      {u"", 0, u"", 0, u""},
  };
  for (const Case& c : cases) {
    // A fresh entry for each row, so no value from the row before can pass for a parsed one.
    RosterGroupEntry entry;
    EXPECT_EQ(ParseRosterGroupText(c.text, entry), c.result) << Hux::Utf16ToUtf8(std::u16string_view(c.text));
    EXPECT_EQ(entry.key, c.key);
    EXPECT_EQ(entry.type, c.type) << Hux::Utf16ToUtf8(std::u16string_view(c.text));
    EXPECT_EQ(entry.name, c.name);
  }
}

class RosterGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    // Stops the test here if no database was opened, since the tests below write through it.
    ASSERT_NE(store.Database(), nullptr);
  }
  StoreEnv env;
  StoreSink sink;
  // Declared last, so it is destroyed first, while the sink it was given and the database
  // environment still exist.
  CKeluMessengerData store;
};

TEST_F(RosterGroupsTest, RosterItemGroups) {
  std::vector<Hux::CStringW> ids;
  // A roster item that names no group puts the jid into Friends.
  store.ApplyRosterGroups(kAnn, {}, 0, ids);
  EXPECT_TRUE(store.GetFriendsGroup()->HasMember(kAnn));
  // Naming Favorites creates it; a later item without it takes the jid out again.
  store.ApplyRosterGroups(kAnn, {u"Favorites", u"missing##1##Gone"}, 1, ids);
  ASSERT_NE(store.GetFavoritesGroup(0), nullptr);
  EXPECT_TRUE(store.GetFavoritesGroup(0)->HasMember(kAnn));
  // Only Favorites is listed. The second text names a group that does not exist, and it is skipped
  // rather than created.
  EXPECT_EQ(ids, (std::vector<Hux::CStringW>{store.GetFavoritesGroup(0)->GetIdText()}));
  // Emptied so that the check at the end speaks for the next call alone.
  ids.clear();
  store.ApplyRosterGroups(kAnn, {}, 1, ids);
  EXPECT_FALSE(store.GetFavoritesGroup(0)->HasMember(kAnn));
  EXPECT_TRUE(ids.empty());
}

TEST_F(RosterGroupsTest, RosterGroupsAreFoundByKeyOrNameAndTakeTheNewKey) {
  CMessengerBuddyGroup* work = store.GetOrCreateRosterGroup(u"w1##1##Work");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(store.GetOrCreateRosterGroup(u"w1##1##Work"), work);
  // No group has key w2, but one is called Work, so the name decides. The same object comes back
  // and takes over the new key and type.
  EXPECT_EQ(store.GetOrCreateRosterGroup(u"w2##2##Work"), work);
  EXPECT_EQ(work->GetGroupId(), u"w2");
  EXPECT_EQ(work->GetType(), 2);
  // The old key no longer leads to the group.
  EXPECT_EQ(store.FindBuddyGroup(u"w1", {}), nullptr);
  // A text without a key is refused even though it has a type and a name.
  EXPECT_EQ(store.GetOrCreateRosterGroup(u"##1##Keyless"), nullptr);
  EXPECT_EQ(store.GetOrCreateRosterGroup(u""), nullptr);
  // The renamed group is the only one: neither the key change nor the refused texts added another.
  EXPECT_EQ(store.GetBuddyGroupCount(), 1);
}

TEST_F(RosterGroupsTest, JournalFoldUpdatesStoredAndCachedMembers) {
  CMessengerBuddyGroup* group = store.CreateBuddyGroup(u"g", 1, u"G", {});
  // AddMember changes the group in memory; SaveMembership below writes the matching row. Both are
  // needed for the fold to have something to remove in each place.
  group->AddMember(u"old@x", 1);
  store.SaveMembership(group, u"old@x");
  IMessengerDB* db = env.db.get();
  // Opens the journal, so it has to come before the member changes below. The last argument of
  // each change is 0 for an added jid and 1 for a removed one.
  db->BeginGroupBuddySync();
  db->SaveBuddyGroupMember(group->GetRowId(), u"new@x", 0);
  db->SaveBuddyGroupMember(group->GetRowId(), u"old@x", 1);
  // Stored before the fold, so that its absence afterwards shows the fold ended the sync.
  EXPECT_EQ(store.SaveSyncSessionId(u"v7"), 1);
  EXPECT_EQ(store.SyncGroupBuddies(1), 1);
  EXPECT_EQ(group->GetMembers(), (std::vector<Hux::CStringW>{u"new@x"}));
  WideList stored;
  db->LoadBuddyGroupMembersById(group->GetRowId(), stored);
  EXPECT_EQ(stored, (WideList{u"new@x"}));
  // The fold ends the sync: the version is gone and the journal is empty.
  Hux::CStringW version;
  EXPECT_EQ(store.GetSyncSessionId(version), 0);
  std::map<int32_t, std::vector<GroupBuddyChange>> journal;
  db->LoadGroupBuddyChanges(journal);
  EXPECT_TRUE(journal.empty());
}

TEST_F(RosterGroupsTest, FoldWithoutApplyLeavesCachedGroupsAlone) {
  CMessengerBuddyGroup* group = store.CreateBuddyGroup(u"g", 1, u"G", {});
  env.db->BeginGroupBuddySync();
  env.db->SaveBuddyGroupMember(group->GetRowId(), u"new@x", 0);
  // The argument 0 folds the journal and reports success, but leaves the groups in memory as they
  // are.
  EXPECT_EQ(store.SyncGroupBuddies(0), 1);
  EXPECT_TRUE(group->GetMembers().empty());
  // Never initialised, so it has no database to fold and the call returns 0.
  CKeluMessengerData bare;
  EXPECT_EQ(bare.SyncGroupBuddies(1), 0);
}

MemberSyncRecord Member(const Hux::CStringW& jid, int32_t operation, const Hux::CStringW& first = {}) {
  MemberSyncRecord m;
  m.jid = jid;
  m.operation = operation;
  m.firstName = first;
  // Set on every record, so a member without a first name still has a text to be shown by.
  m.text2 = u"Nick";
  return m;
}

// Keeps the order of the records, so comparisons with its result check order as well.
std::vector<Hux::CStringW> JidsOf(const std::vector<MemberSyncRecord>& members) {
  std::vector<Hux::CStringW> out;
  for (const auto& m : members) out.push_back(m.jid);
  return out;
}

TEST_F(RosterGroupsTest, GroupSyncRecordUpdatesTheGroupAndJournalsItsMembers) {
  CKeluBuddy* dan = store.AddOrUpdateBuddy(u"dan@x", {}, {}, u"Dan", {}, 0, 0, {}, {}, 0, 0);
  ASSERT_NE(dan, nullptr);
  // Given a value so that the update can be seen to clear it.
  dan->SetVCardTime(Hux::Time::FromTimeT(1700000000));
  CMessengerBuddyGroup* team = store.GetOrCreateRosterGroup(u"t1##1##Team");
  ASSERT_NE(team, nullptr);
  // Ann and carl are members in memory before the record arrives: ann's record then adds nothing
  // new, and carl's has something to remove.
  team->AddMember(u"carl@x", 1);
  team->AddMember(u"ann@x", 1);

  GroupSyncRecord record;
  record.rosterGroupText = u"t1##1##Team";
  record.name = u"Team A";
  // Not used here: the text after the colon in nameAndExtra takes precedence.
  record.text1 = u"fallback";
  record.nameAndExtra = u"Team:org-7";
  record.flags = 1;
  // The operations seen here are 0 for an add, 2 for a removal and 3 for an update; ann comes with
  // 1 and is a member already. Eve's 4 has no effect on any list. The entry with an empty jid is
  // skipped, and so is the update for ghost, who has no buddy to update.
  record.members = {Member(u"ann@x", 1, u"Ann"), Member(u"bob@x", 0), Member(u"carl@x", 2),
                    Member(u"dan@x", 3),         Member(u"eve@x", 4),  Member(u"", 0),
                    Member(u"ghost@x", 3)};
  std::vector<GroupSyncChange> changes;
  store.ApplyGroupSyncRecord(record, changes);

  EXPECT_EQ(team->GetName(), u"Team A");
  EXPECT_EQ(team->GetExtra(), u"org-7");
  EXPECT_EQ(team->IsHidden(), 1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].groupId, team->GetIdText());
  // Ann was a member already: her buddy is made but she is neither journalled nor listed.
  EXPECT_EQ(JidsOf(changes[0].added), (std::vector<Hux::CStringW>{u"bob@x"}));
  EXPECT_EQ(JidsOf(changes[0].removed), (std::vector<Hux::CStringW>{u"carl@x"}));
  // An update needs a known buddy but no membership: dan is listed here and still does not become
  // a member of the team below.
  EXPECT_EQ(JidsOf(changes[0].updated), (std::vector<Hux::CStringW>{u"dan@x"}));
  ASSERT_NE(store.GetBuddy(u"ann@x", 1), nullptr);
  EXPECT_EQ(store.GetBuddy(u"ann@x", 1)->GetFirstName(), u"Ann");
  EXPECT_EQ(store.GetBuddy(u"bob@x", 1)->GetFirstName(), u"Nick");  // no names: the second text
  // The update cleared the time set above.
  EXPECT_TRUE(dan->GetVCardTime().is_null());
  EXPECT_EQ(team->GetMembers(), (std::vector<Hux::CStringW>{u"ann@x", u"bob@x"}));

  std::map<int32_t, std::vector<GroupBuddyChange>> journal;
  env.db->LoadGroupBuddyChanges(journal);
  ASSERT_EQ(journal.size(), 1u);
  const auto& entries = journal[team->GetRowId()];
  // Only bob's add and carl's removal change the membership, so only they are journalled. Dan's
  // update is not, and ann was in the group before.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].jid, u"bob@x");
  EXPECT_EQ(entries[0].removed, 0);
  EXPECT_EQ(entries[1].jid, u"carl@x");
  EXPECT_EQ(entries[1].removed, 1);

  // The group row was written: a restarted store reads the new name and extra.
  env.Restart();
  // A second store on the restarted database, so the values can only come from the written row and
  // not from the first store's memory.
  CKeluMessengerData again;
  again.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
  CMessengerBuddyGroup* stored = again.FindBuddyGroup(u"t1", {});
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetName(), u"Team A");
  EXPECT_EQ(stored->GetExtra(), u"org-7");
}

TEST_F(RosterGroupsTest, GroupSyncExtraTextsBuiltInGroupsAndReplace) {
  struct Case {
    const char16_t* nameAndExtra;
    const char16_t* extra;
  };
  // The extra is what follows the first colon, so "a:b:c" gives "b:c". If nothing follows, or
  // there is no colon, text1 is taken. All rows use the same group, so "n:" must also replace the
  // "x" left by the row before.
  for (const Case& c : {Case{u"n:x", u"x"}, Case{u":x", u"x"}, Case{u"n:", u"first"}, Case{u"plain", u"first"},
                        Case{u"a:b:c", u"b:c"}}) {
    GroupSyncRecord record;
    record.rosterGroupText = u"k##1##K";
    record.text1 = u"first";
    record.nameAndExtra = c.nameAndExtra;
    std::vector<GroupSyncChange> changes;
    store.ApplyGroupSyncRecord(record, changes);
    EXPECT_EQ(store.FindBuddyGroup(u"k", {})->GetExtra(), c.extra) << Hux::Utf16ToUtf8(c.nameAndExtra);
  }

  // A built-in Favorites record makes the group only when it brings members; other built-ins go to Friends.
  GroupSyncRecord favorites;
  favorites.builtIn = 1;
  favorites.rosterGroupText = u"Favorites";
  std::vector<GroupSyncChange> changes;
  // A built-in record without members neither creates Favorites nor reports a change.
  store.ApplyGroupSyncRecord(favorites, changes);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(store.GetFavoritesGroup(0), nullptr);
  favorites.members = {Member(u"ann@x", 0, u"Ann")};
  store.ApplyGroupSyncRecord(favorites, changes);
  ASSERT_NE(store.GetFavoritesGroup(0), nullptr);
  EXPECT_EQ(store.GetFavoritesGroup(0)->GetType(), kBuddyGroupFavorites);
  EXPECT_TRUE(store.GetFavoritesGroup(0)->HasMember(u"ann@x"));

  GroupSyncRecord other;
  other.builtIn = 1;
  // Any text other than Favorites will do: for a built-in record it does not name a new group.
  other.rosterGroupText = u"whatever";
  other.members = {Member(u"bob@x", 0, u"Bob")};
  store.ApplyGroupSyncRecord(other, changes);
  EXPECT_TRUE(store.GetFriendsGroup()->HasMember(u"bob@x"));

  // Replace: the listed members are all the group keeps, in memory and in its stored rows.
  CMessengerBuddyGroup* crew = store.GetOrCreateRosterGroup(u"c##1##Crew");
  // Put in memory here and in the database on the next line, so the replace has to clear both.
  crew->AddMember(u"old@x", 1);
  store.SaveMembership(crew, u"old@x");
  GroupSyncRecord replace;
  replace.rosterGroupText = u"c##1##Crew";
  replace.replace = 1;
  replace.members = {Member(u"cy@x", 0, u"Cy")};
  store.ApplyGroupSyncRecord(replace, changes);
  EXPECT_EQ(crew->GetMembers(), (std::vector<Hux::CStringW>{u"cy@x"}));
  WideList stored;
  env.db->LoadBuddyGroupMembersById(crew->GetRowId(), stored);
  // The replace removed the old row at once, while cy is so far only in memory and in the journal.
  EXPECT_TRUE(stored.empty());
  // The fold of the complete batch writes the journalled member.
  EXPECT_EQ(store.SyncGroupBuddies(1), 1);
  env.db->LoadBuddyGroupMembersById(crew->GetRowId(), stored);
  EXPECT_EQ(stored, (WideList{u"cy@x"}));
}

// What the fold left of a group, in memory and in its stored rows.
struct FoldedMembers {
  std::vector<Hux::CStringW> cached;
  WideList stored;
};

// Sends records for one group and folds them, so a test reads as the list of records a sync
// brings. Calling Apply several times before Fold puts all of them in the same journal.
class JournalFoldTest : public RosterGroupsTest {
 protected:
  void Apply(std::vector<MemberSyncRecord> members, int32_t replace = 0) {
    GroupSyncRecord record;
    record.rosterGroupText = u"s##1##Staff";
    record.replace = replace;
    record.members = std::move(members);
    // Not looked at: these tests judge only the state after the fold.
    std::vector<GroupSyncChange> changes;
    store.ApplyGroupSyncRecord(record, changes);
  }
  FoldedMembers Fold() {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(store.SyncGroupBuddies(1), 1);
    CMessengerBuddyGroup* group = store.FindBuddyGroup(u"s", {});
    FoldedMembers out;
    // Without the group both lists come back empty, so the caller's comparison fails instead of
    // the test crashing.
    if (!group) return out;
    out.cached = group->GetMembers();
    env.db->LoadBuddyGroupMembersById(group->GetRowId(), out.stored);
    return out;
  }
};

TEST_F(JournalFoldTest, EachJidsLastRecordDecides) {
  CMessengerBuddyGroup* staff = store.GetOrCreateRosterGroup(u"s##1##Staff");
  staff->AddMember(u"ann@x", 1);
  // Ann starts out both cached and stored, so keeping her is a matter of the fold not acting on
  // her earlier removal.
  store.SaveMembership(staff, u"ann@x");
  // Ann leaves and comes back; Bob comes and leaves, all in one sync.
  Apply({Member(u"ann@x", 2)});
  Apply({Member(u"ann@x", 0, u"Ann"), Member(u"bob@x", 0, u"Bob")});
  Apply({Member(u"bob@x", 2)});
  // The journal saw ann removed then added, and bob added then removed. The last entry for each
  // decides, so ann stays and bob is gone, in memory and in the rows.
  FoldedMembers folded = Fold();
  EXPECT_EQ(folded.cached, (std::vector<Hux::CStringW>{u"ann@x"}));
  EXPECT_EQ(folded.stored, (WideList{u"ann@x"}));
}

TEST_F(JournalFoldTest, ReplaceWithdrawsEarlierJournalledAdds) {
  // Both adds are still only journalled when the replace arrives, with no stored row yet for it to
  // delete.
  Apply({Member(u"a@x", 0, u"A"), Member(u"b@x", 0, u"B")});
  // The replace keeps only the members it lists, whatever the journal held before.
  Apply({Member(u"b@x", 0, u"B"), Member(u"c@x", 0, u"C")}, 1);
  FoldedMembers folded = Fold();
  // The add of a must not come back out of the journal. B was journalled before the replace and
  // listed again in it, and still appears once.
  EXPECT_EQ(folded.cached, (std::vector<Hux::CStringW>{u"b@x", u"c@x"}));
  EXPECT_EQ(folded.stored, (WideList{u"b@x", u"c@x"}));
}

}  // namespace
}  // namespace roster_groups_test
}  // namespace store_test

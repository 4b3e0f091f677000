// The roster callbacks: which contact groups are fetched again, removed or changed incrementally, roster
// items and the group sync batches.

#include "messenger_fakes.h"
#include "messenger_store/group_sync_record.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"

namespace messenger_test {
namespace {

constexpr char16_t kAlice[] = u"alice@kelu.example";
constexpr char16_t kBob[] = u"bob@kelu.example";

qvx_xmpp::RosterItemParam RosterEntry(const Hux::CStringW& name, const Hux::CStringW& version,
                                      const Hux::CStringW& type = {}, int32_t defaultMark = 0) {
  qvx_xmpp::RosterItemParam entry;
  entry.value = defaultMark;
  entry.name = version;
  entry.jid = name;
  entry.text5 = type;
  return entry;
}

GroupMemberRecord Member(const Hux::CStringW& jid, const Hux::CStringW& first = {}, const Hux::CStringW& second = {}) {
  GroupMemberRecord member;
  member.jid = jid;
  member.firstName = first;
  member.text2 = second;
  return member;
}

class RosterTest : public MessengerTest {
 protected:
  RosterTest() { SignIn(); }
  CMessengerBuddyGroup* Group(const Hux::CStringW& name) { return Data().FindBuddyGroupByName(name); }
};

TEST_F(RosterTest, RosterMarksChangedGroupsForFetchingAndRemovesUnlistedPlainGroups) {
  Data().CreateBuddyGroup(u"k-team", 3, u"Team", u"5");
  Data().CreateBuddyGroup(u"k-family", 3, u"Family", u"-1");
  Data().CreateBuddyGroup(u"k-typed", 3, u"Typed", u"3");
  Data().CreateBuddyGroup(u"k-old", 3, u"Old", u"1");
  for (const auto& [key, type] : {std::pair{u"k-stars", 4}, {u"k-book", 10}, {u"k-auto", 50}, {u"k-plain", 0}}) {
    Data().CreateBuddyGroup(key, type, Hux::CStringW(key) + u"-name", u"1");
  }
  ui_.calls.clear();

  int32_t defaultChanged = 0;
  std::vector<Hux::CStringW> toFetch;
  const std::vector<qvx_xmpp::RosterItemParam> roster = {
      RosterEntry({}, u"v1", {}, 1),      // Friends is missing yet
      RosterEntry(u"Team", u"5"),         // in step
      RosterEntry(u"Team2", u"1"),        // not stored
      RosterEntry(u"Family", u"-1"),      // "-1" always fetches
      RosterEntry(u"Typed", u"3", u"4"),  // the type changed
      RosterEntry(u"Team", u"5", u""),    // an empty type text counts as none
  };
  messenger_->OnRosterReceived(roster, &defaultChanged, &toFetch);
  EXPECT_EQ(defaultChanged, 1);
  EXPECT_EQ(toFetch, (std::vector<Hux::CStringW>{u"Team2", u"Family", u"Typed"}));
  // Only "Old" goes; the built-in kinds of group stay although the roster does not name them.
  EXPECT_EQ(Group(u"Old"), nullptr);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"groups 1"});
  for (const char16_t* kept : {u"k-stars-name", u"k-book-name", u"k-auto-name", u"k-plain-name", u"Team"})
    EXPECT_NE(Group(kept), nullptr) << U8(kept);

  // Friends in step: the default mark stays clear. An empty roster removes nothing.
  Data().GetFriendsGroup()->SetExtra(u"v1");
  defaultChanged = 0;
  messenger_->OnRosterReceived({RosterEntry({}, u"v1", {}, 1), RosterEntry(u"Team", u"5")}, &defaultChanged, nullptr);
  EXPECT_EQ(defaultChanged, 0);
  const int groups = Data().GetBuddyGroupCount();
  messenger_->OnRosterReceived({}, &defaultChanged, nullptr);
  EXPECT_EQ(Data().GetBuddyGroupCount(), groups);
}

TEST_F(RosterTest, VersionChangeTextsParseOnlyAsTwoNumbers) {
  struct Case {
    const char16_t* text;
    bool valid;
  };
  for (const Case& c : {Case{u"5:6", true}, Case{u"-1:0", true}, Case{u"5", false}, Case{u"5:", false},
                        Case{u":5", false}, Case{u"a:1", false}, Case{u"1:b", false}, Case{u"", false}}) {
    int64_t before = 0, after = 0;
    EXPECT_EQ(CKeluMessenger::ParseVersionChange(c.text, &before, &after), c.valid) << U8(c.text);
  }
}

TEST_F(RosterTest, MembersAddedApplyOnlyOnTheStoredVersion) {
  CMessengerBuddyGroup* team = Data().CreateBuddyGroup(u"g1", 3, u"Team", u"5");
  const std::string id = U8(team->GetIdText());
  ui_.calls.clear();
  int32_t noName = 0;
  std::vector<Hux::CStringW> names, versions;
  messenger_->ApplyRosterGroupChange(5, u"g1##3##Team", &noName, {Member(kAlice, u"Alice"), Member(kBob, {}, u"Bo")},
                                     &names, u"5:6", &versions);
  EXPECT_TRUE(team->HasMember(kAlice));
  EXPECT_TRUE(team->HasMember(kBob));
  EXPECT_EQ(team->GetExtra(), Hux::CStringW(u"6"));
  EXPECT_TRUE(names.empty());
  auto* bob = dynamic_cast<CKeluBuddy*>(Data().GetBuddy(kBob, 1));
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->GetDisplayName(), Hux::CStringW(u"Bo"));
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"members+ " + id + " " + U8(kAlice) + " " + U8(kBob)});

  // Against another stored version nobody is added: the group is handed back with the version it holds.
  ui_.calls.clear();
  messenger_->ApplyRosterGroupChange(5, u"g1##3##Team", &noName, {Member(u"carl@kelu.example", u"Carl")}, &names,
                                     u"9:10", &versions);
  EXPECT_FALSE(team->HasMember(u"carl@kelu.example"));
  EXPECT_EQ(names, std::vector<Hux::CStringW>{u"Team"});
  EXPECT_EQ(versions, std::vector<Hux::CStringW>{u"6"});
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"members+ " + id});
  EXPECT_EQ(noName, 0);
}

TEST_F(RosterTest, MembersRemovedLeaveTheGroupAndTheUserLeavingDropsIt) {
  CMessengerBuddyGroup* team = Data().CreateBuddyGroup(u"g1", 3, u"Team", u"5");
  Data().AddOrUpdateBuddy(kAlice, {}, {}, u"Alice", {}, 0, 0, {}, {}, 0, 0);
  team->AddMember(kAlice, 1);
  team->AddMember(kMe, 1);
  int32_t noName = 0;
  std::vector<Hux::CStringW> names, versions;
  messenger_->ApplyRosterGroupChange(4, u"g1##3##Team", &noName, {Member(kAlice)}, &names, u"5:6", &versions);
  EXPECT_FALSE(team->HasMember(kAlice));
  EXPECT_EQ(team->GetExtra(), Hux::CStringW(u"6"));
  EXPECT_TRUE(names.empty());

  // The user's own removal, even out of step, removes the plain group here.
  ui_.calls.clear();
  const std::string id = U8(team->GetIdText());
  messenger_->ApplyRosterGroupChange(4, u"g1##3##Team", &noName, {Member(kMe)}, &names, u"bad", &versions);
  EXPECT_EQ(Group(u"Team"), nullptr);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"groups 1", "members- " + id + " " + U8(kMe)}));
}

TEST_F(RosterTest, GroupAddedUpdatedAndRemovedKinds) {
  int32_t noName = 0;
  std::vector<Hux::CStringW> names, versions;
  messenger_->ApplyRosterGroupChange(0, u"g2##3##Crew", &noName, {}, &names, {}, &versions);
  CMessengerBuddyGroup* crew = Group(u"Crew");
  ASSERT_NE(crew, nullptr);
  const std::string id = U8(crew->GetIdText());
  EXPECT_EQ(names, std::vector<Hux::CStringW>{u"Crew"});
  EXPECT_EQ(versions.size(), 1u);
  names.clear();
  messenger_->ApplyRosterGroupChange(2, u"g3", &noName, {}, &names, {}, &versions);
  EXPECT_EQ(noName, 1);  // a group without a name
  EXPECT_TRUE(names.empty());
  messenger_->ApplyRosterGroupChange(1, u"g2##3##Crew", &noName, {}, &names, {}, &versions);
  EXPECT_EQ(Group(u"Crew"), nullptr);
  ASSERT_GE(ui_.calls.size(), 3u);
  EXPECT_EQ(ui_.calls[ui_.calls.size() - 3], "group+ " + id);
  EXPECT_EQ(ui_.calls.back(), "groups 1");
  // A text without a key changes nothing.
  EXPECT_EQ(messenger_->ApplyRosterGroupChange(0, u"", &noName, {}, &names, {}, &versions), 0);
}

TEST_F(RosterTest, RosterItemsAddTheBuddyAndItsGroupsAndRemovalLeavesFriends) {
  ui_.calls.clear();
  messenger_->OnRosterItemAdded(kMe);
  messenger_->OnRosterItemAdded({});
  EXPECT_TRUE(ui_.calls.empty());

  RosterItemRecord item;
  item.jid = kAlice;
  item.name = u"Alice";
  item.groups = {u"Favorites"};
  EXPECT_EQ(messenger_->ApplyRosterItem(item, 1), 1);
  ASSERT_NE(Data().GetBuddy(kAlice, 1), nullptr);
  CMessengerBuddyGroup* favorites = Data().GetFavoritesGroup(0);
  ASSERT_NE(favorites, nullptr);
  EXPECT_TRUE(favorites->HasMember(kAlice));

  // Added to groups without any: Friends takes the buddy.
  messenger_->OnBuddyAddedToGroups(kBob);
  CMessengerBuddyGroup* friends = Data().GetFriendsGroup();
  EXPECT_TRUE(friends->HasMember(kBob));
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"info " + U8(kAlice), "ingroups " + U8(kBob)}));

  ui_.calls.clear();
  messenger_->OnRosterItemRemoved(kBob);
  messenger_->OnRosterItemRemoved(kBob);
  messenger_->OnRosterItemRemoved(kAlice);
  EXPECT_FALSE(friends->HasMember(kBob));
  EXPECT_FALSE(favorites->HasMember(kAlice));
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"removed " + U8(kBob)});
}

// Each roster item the session names takes its groups from the session's roster item of that jid, the first when
// a stand-in's roster lists a jid twice, and no item reads the whole roster: a large roster would be copied
// once per contact.
TEST_F(RosterTest, RosterItemsTakeTheirOwnGroupsWithoutReadingTheWholeRoster) {
  Data().CreateBuddyGroup(u"k-team", 3, u"Team", u"1");
  Data().CreateBuddyGroup(u"k-club", 3, u"Club", u"1");
  const auto entry = [](const Hux::CStringW& jid, const Hux::CStringW& groups) {
    qvx_xmpp::RosterItemParam item;
    item.jid = jid;
    item.text4 = groups;
    return item;
  };
  constexpr char16_t kCarol[] = u"carol@kelu.example";
  client_->ScriptRoster({}, {entry(kAlice, u"k-team##3##Team\nFavorites"), entry(kBob, u"k-club##3##Club"),
                             entry(kAlice, u"k-club##3##Club")});
  const int reads = client_->CountOf("ReadRoster");
  for (const char16_t* jid : {kAlice, kBob, kCarol}) messenger_->OnRosterItemAdded(jid);

  EXPECT_EQ(reads, client_->CountOf("ReadRoster"));
  const auto members = [&](CMessengerBuddyGroup* group) {
    std::vector<Hux::CStringW> in;
    for (const char16_t* jid : {kAlice, kBob, kCarol})
      if (group && group->HasMember(jid)) in.push_back(jid);
    return in;
  };
  EXPECT_EQ(members(Group(u"Team")), std::vector<Hux::CStringW>{kAlice});
  EXPECT_EQ(members(Group(u"Club")), std::vector<Hux::CStringW>{kBob});
  EXPECT_EQ(members(Data().GetFavoritesGroup(0)), std::vector<Hux::CStringW>{kAlice});
  EXPECT_EQ(members(Data().GetFriendsGroup()), std::vector<Hux::CStringW>{});
  EXPECT_NE(Data().GetBuddy(kCarol, 1), nullptr);
}

TEST_F(RosterTest, GroupSyncBatchesKeepClearOrFinishTheSyncVersion) {
  qvx_xmpp::RosterItemParam item;
  item.text3 = u"g9##3##Sync";
  item.jid = u"Synced name";
  item.name = u"first text";
  item.text5 = u"name:extra";
  item.value2 = 1;
  ui_.calls.clear();
  messenger_->OnGroupBuddiesSynced({item}, u"v9", 1);
  Hux::CStringW kept;
  EXPECT_EQ(messenger_->GetGroupBuddiesSyncSession(&kept), 1);
  EXPECT_EQ(kept, Hux::CStringW(u"v9"));
  CMessengerBuddyGroup* group = Data().FindBuddyGroup(u"g9", {});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetName(), Hux::CStringW(u"Synced name"));
  EXPECT_EQ(group->GetExtra(), Hux::CStringW(u"extra"));
  EXPECT_EQ(group->IsHidden(), 1);

  // A batch that is not complete clears the version, so the next roster request is a full one.
  messenger_->OnGroupBuddiesSynced({}, u"v10", 0);
  messenger_->GetGroupBuddiesSyncSession(&kept);
  EXPECT_TRUE(kept.IsEmpty());
  messenger_->OnGroupBuddiesSynced({}, u"v11", 1);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"synced 1 0", "synced 0 0", "synced 0 1"}));
}

// A replace item makes the group's members those synced after it: members journalled as added before it stay
// out, also when the journal is folded only after a restart on the same database file.
TEST_F(RosterTest, ReplaceItemWithdrawsMembersJournalledBeforeItAcrossARestart) {
  constexpr char16_t kCrew[] = u"g7##3##Crew";
  const auto journalAdd = [this, kCrew](const Hux::CStringW& jid) {
    GroupSyncRecord record;
    record.rosterGroupText = kCrew;
    record.name = u"Crew";
    MemberSyncRecord member;
    member.jid = jid;
    member.firstName = u"First";
    record.members = {member};
    std::vector<GroupSyncChange> changes;
    Data().ApplyGroupSyncRecord(record, changes);
  };
  journalAdd(kAlice);
  qvx_xmpp::RosterItemParam replace;
  replace.text3 = kCrew;
  replace.jid = u"Crew";
  replace.value3 = 1;
  messenger_->OnGroupBuddiesSynced({replace}, u"v1", 1);
  EXPECT_FALSE(Data().FindBuddyGroup(u"g7", {})->HasMember(kAlice));
  journalAdd(kBob);

  messenger_.reset();
  env_.Restart();
  Make();
  SignIn();
  messenger_->OnGroupBuddiesSynced({}, {}, 1);  // the batch completes: the journal is folded
  CMessengerBuddyGroup* crew = Data().FindBuddyGroup(u"g7", {});
  ASSERT_NE(crew, nullptr);
  const auto texts = [](const std::vector<Hux::CStringW>& jids) {
    std::vector<std::string> out;
    for (const Hux::CStringW& jid : jids) out.push_back(U8(jid));
    return out;
  };
  EXPECT_EQ(texts(crew->GetMembers()), std::vector<std::string>{U8(kBob)});
  WideList stored;
  Data().Database()->LoadBuddyGroupMembersById(crew->GetRowId(), stored);
  EXPECT_EQ(texts(stored), std::vector<std::string>{U8(kBob)});
}

// What the store's connection caches at the moment the UI hears that the roster is in.
struct CacheAtReady : RecordingUI {
  explicit CacheAtReady(SqliteMessengerDB* db) : db(db) {}
  void OnUserDataReady() override { seen.push_back(db->CachedPageBytes()); }
  SqliteMessengerDB* db;
  std::vector<int64_t> seen;
};

TEST_F(RosterTest, TheRosterInGivesTheStoreCacheBackOncePerAccountBeforeTheUIHears) {
  CacheAtReady ready(env_.db.get());
  messenger_->SetMsgUI(&ready);
  // The account's load filled the cache; once the roster is in, nothing of it is left to give back.
  const int64_t loaded = env_.db->CachedPageBytes();
  messenger_->NotifyUserDataReady();
  ASSERT_EQ(ready.seen.size(), 1u);
  EXPECT_LT(ready.seen[0], loaded);
  EXPECT_EQ(env_.db->ReleaseCachedPages(), 0);
  EXPECT_EQ(env_.db->CachedPageBytes(), ready.seen[0]) << "released before the UI heard";

  // A reconnect's roster gives nothing back: the release is the sign-in's, once.
  KnowPeer();
  ASSERT_NE(Data().GetBuddy(kPeer, 0), nullptr);
  const int64_t refilled = env_.db->CachedPageBytes();
  ASSERT_GT(refilled, ready.seen[0]);
  messenger_->NotifyUserDataReady();
  EXPECT_EQ(ready.seen.back(), refilled);

  // Another account's sign-in gives its load's cache back again, and the store still answers.
  MessengerUserInfo other;
  other.jid = u"other@kelu.example";
  messenger_->ApplyUserInfo(other);
  ASSERT_EQ(Data().GetUserKey(), other.jid);
  ASSERT_GT(env_.db->CachedPageBytes(), ready.seen[0]);
  messenger_->NotifyUserDataReady();
  EXPECT_EQ(ready.seen.back(), ready.seen[0]);
  std::vector<BuddyRow> rows;
  EXPECT_EQ(Data().Database()->LoadBuddies(rows), 1);
  messenger_->SetMsgUI(&ui_);
}

}  // namespace
}  // namespace messenger_test

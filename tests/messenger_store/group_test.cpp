/*
 * Drives CKeluGroup and CMessengerBuddyGroup through member changes and compares their lists and
 * return values with expected ones. A group stores jids and asks the buddy store it was built with
 * for names and buddies; with a null store the jid operations still work, but no buddy can be
 * found. Both models answer membership apart from the ordered list, so the tests check HasMember
 * and the list after the same changes. The free functions for room jids, directory names and group
 * order are checked with tables of cases.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "hux/number.h"
#include "messenger_store/messenger_buddy_group.h"
#include "model_fakes.h"

namespace model_test {
namespace {

TEST(GroupModel, OptionWordAndSecondText) {
  CKeluGroup g(u"room@conference.x", nullptr);
  // A new group starts with 16, bit 4 alone, which is not enough for the check below. Setting 16 |
  // 8 = 24 adds bit 3 and turns the answer to 1.
  EXPECT_EQ(g.GetFlags64(), 16u);
  EXPECT_EQ(g.CheckFlagBits3And4(), 0);
  EXPECT_EQ(g.NegCheckFlagBits3And4(), 1);
  g.SetFlags(16 | 8);
  EXPECT_EQ(g.CheckFlagBits3And4(), 1);
  g.SetFlags(2 | 4);
  EXPECT_TRUE(g.IsFlagComboA());
  EXPECT_FALSE(g.IsFlagComboB());
  // The filler text shows that a call returning 0 leaves the owner argument as it was. The same
  // call answers 1 once both the owner and the second text are set.
  Hux::CStringW owner = u"untouched", text = u"untouched";
  EXPECT_EQ(g.GetSecondTextWithOwner(owner, text), 0);
  EXPECT_EQ(owner, u"untouched");
  g.SetOwner(u"o@x");
  g.SetSecondText(u"peer@x");
  EXPECT_EQ(g.GetSecondTextWithOwner(owner, text), 1);
  EXPECT_EQ(owner, u"o@x");
  EXPECT_EQ(text, u"peer@x");
}

TEST(GroupModel, MembersAndDisplayName) {
  FakeBuddyStore store;
  store.Add(u"a@x", u"Ann");
  store.Add(u"b@x", u"Bob");
  CKeluGroup g(u"room@conference.x", &store);
  EXPECT_EQ(g.AddMember(u"a@x"), 1);
  EXPECT_EQ(g.AddMember(u"a@x"), 0);
  EXPECT_EQ(g.AddMember(u""), 0);
  // The store has no buddy for zz@x. It still takes place 1 in the list, so GetMemberAt(1) is null
  // and the display name passes over it, while index 3 is null because the list ends at 2.
  g.AddMember(u"zz@x");
  g.AddMember(u"b@x");
  Hux::CStringW name;
  g.GetDisplayName(name);
  EXPECT_EQ(name, u"Ann, Bob");
  EXPECT_EQ(g.GetMemberAt(1), nullptr);
  EXPECT_EQ(g.GetMemberAt(3), nullptr);
  // The prefix matches the name Bob without regard to case. The keyword is looked for in jids as
  // well, and zz@x is not counted although it contains @x, because it has no buddy.
  EXPECT_EQ(g.FindMembersByPrefix(u"BO").size(), 1u);
  EXPECT_EQ(g.FindMembersByKeyword(u"@x").size(), 2u);
  EXPECT_FALSE(g.AmIMember());
  g.AddMember(store.myJid);
  EXPECT_TRUE(g.AmIMember());
  // A name set on the group wins over the one joined from its members' names.
  g.SetName(u"Team");
  g.GetDisplayName(name);
  EXPECT_EQ(name, u"Team");

  CKeluGroup pair(u"p@conference.x", &store);
  pair.SetMembers({u"a@x", u"b@x"});
  std::vector<Hux::CStringW> added, removed;
  // The list goes from a@x, b@x to b@x, c@x: the second c@x and the empty jid are dropped, and b@x
  // appears in neither output because it stays.
  pair.ReplaceMembers({u"b@x", u"c@x", u"c@x", u""}, added, removed);
  EXPECT_EQ(added, std::vector<Hux::CStringW>{u"c@x"});
  EXPECT_EQ(removed, std::vector<Hux::CStringW>{u"a@x"});
  EXPECT_EQ(pair.GetMemberList(), (std::vector<Hux::CStringW>{u"b@x", u"c@x"}));
  EXPECT_EQ(pair.RemoveMember(u"c@x"), 1);
  EXPECT_EQ(pair.RemoveMember(u"c@x"), 0);
  EXPECT_FALSE(pair.HasMember(u"c@x"));
}

// Replaces in a row: members that stay, leave and come back, repeated and empty jids, list entries of other
// lengths written over each other, and members added or set between replaces.
TEST(GroupModel, ReplacesInARowKeepListAndSetPaired) {
  using List = std::vector<Hux::CStringW>;
  CKeluGroup g(u"room@conference.x", nullptr);
  g.SetMembers(List{u"a@x", u"bb@x", u"c@x"});
  // Each step starts from the list the step before left, so the rows depend on their order. In the
  // second row the list was c@x, a-much-longer-jid@x, a@x, yet the long jid is reported removed
  // before c@x: removed jids are sorted, while added ones keep the order of next.
  struct Step {
    List next, added, removed;
  } steps[] = {
      {{u"c@x", u"a-much-longer-jid@x", u"a@x"}, {u"a-much-longer-jid@x"}, {u"bb@x"}},
      {{u"e@x", u"bb@x", u"", u"a@x", u"a@x"}, {u"e@x", u"bb@x"}, {u"a-much-longer-jid@x", u"c@x"}},
      {{u"z@x", u"y@x", u"x@x", u"w@x", u"v@x"}, {u"z@x", u"y@x", u"x@x", u"w@x", u"v@x"}, {u"a@x", u"bb@x", u"e@x"}},
      {{}, {}, {u"v@x", u"w@x", u"x@x", u"y@x", u"z@x"}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    List added, removed;
    g.ReplaceMembers(steps[i].next, added, removed);
    EXPECT_EQ(added, steps[i].added);
    EXPECT_EQ(removed, steps[i].removed) << "removed in jid order";
    // The list must equal next without empty jids, each repeated jid staying at its first place.
    // For the second row that gives e@x, bb@x, a@x.
    List expected;
    for (const auto& jid : steps[i].next)
      if (!jid.IsEmpty() && std::find(expected.begin(), expected.end(), jid) == expected.end()) expected.push_back(jid);
    EXPECT_EQ(g.GetMemberList(), expected);
    for (const auto& jid : expected) EXPECT_TRUE(g.HasMember(jid));
    for (const auto& jid : steps[i].removed) EXPECT_FALSE(g.HasMember(jid));
  }
  // Members added or set outside a replace count as present for the next one.
  EXPECT_EQ(g.AddMember(u"k@x"), 1);
  // SetMembers puts a whole new list in place, so the next replace compares against k@x, m@x: m@x
  // stays, n@x is added and k@x is removed.
  g.SetMembers(List{u"k@x", u"m@x"});
  List added, removed;
  g.ReplaceMembers({u"m@x", u"n@x"}, added, removed);
  EXPECT_EQ(added, List{u"n@x"});
  EXPECT_EQ(removed, List{u"k@x"});
  EXPECT_EQ(g.RemoveMember(u"m@x"), 1);
  // A member removed and added again goes to the end, which is why n@x now comes before m@x.
  EXPECT_EQ(g.AddMember(u"m@x"), 1);
  EXPECT_EQ(g.GetMemberList(), (List{u"n@x", u"m@x"}));
}

// A room of hundreds: jids alike in their first characters, half of them leaving, repeats in the answer,
// then members removed one by one from the middle while every other stays found.
TEST(GroupModel, LargeRoomReplaceAndRemoves) {
  using List = std::vector<Hux::CStringW>;
  auto jid = [](int i) { return Hux::CStringW(u"member") + Hux::IntToStringW(i) + u"@chat.example"; };
  CKeluGroup g(u"room@conference.x", nullptr);
  List first;
  for (int i = 0; i < 300; ++i) first.push_back(jid(i));
  first.push_back(jid(7));
  // 301 jids go in with jid(7) twice. The pop_back below takes the repeat off again, so first is
  // the 300 expected in their original order.
  g.SetMembers(first);
  first.pop_back();
  EXPECT_EQ(g.GetMemberList(), first) << "a repeated jid is kept once";
  List next, expectedAdded, expectedRemoved;
  // Old members are 0 to 299 and new ones 150 to 449: 150 to 299 stay, 300 to 449 are added and 0
  // to 149 removed.
  for (int i = 150; i < 450; ++i) next.push_back(jid(i));
  for (int i = 300; i < 450; ++i) expectedAdded.push_back(jid(i));
  for (int i = 0; i < 150; ++i) expectedRemoved.push_back(jid(i));
  // Removed jids come in text order, not number order: member10@ sorts before member2@ because '1'
  // is less than '2'.
  std::sort(expectedRemoved.begin(), expectedRemoved.end());
  List answer = next;
  // One repeat is of a member that stays (160) and one of a member that is new (400), so neither
  // path may list a jid twice.
  answer.push_back(jid(160));
  answer.push_back(jid(400));
  List added, removed;
  g.ReplaceMembers(answer, added, removed);
  EXPECT_EQ(added, expectedAdded);
  EXPECT_EQ(removed, expectedRemoved);
  EXPECT_EQ(g.GetMemberList(), next);
  for (int i = 0; i < 450; ++i) EXPECT_EQ(g.HasMember(jid(i)), i >= 150) << i;
  // These take a member from the middle, one near the front, the last one, and one more from the
  // middle. A removal shifts the places of those behind it, so the loop after this looks up each
  // remaining member again.
  for (int i : {200, 151, 449, 300}) {
    EXPECT_EQ(g.RemoveMember(jid(i)), 1);
    next.erase(std::find(next.begin(), next.end(), jid(i)));
  }
  EXPECT_EQ(g.GetMemberList(), next);
  for (const auto& member : next) EXPECT_TRUE(g.HasMember(member));
  EXPECT_FALSE(g.HasMember(jid(200)));
}

TEST(GroupModel, RoomJids) {
  struct Case {
    const char16_t* jid;
    bool room;
  } cases[] = {{u"team@conference.kelu.test", true},
               {u"ann@kelu.test", false},
               {u"conference.kelu.test", false},
               {u"", false},
               {u"a@b.conference.x", false}};
  for (const auto& c : cases) EXPECT_EQ(IsRoomJid(c.jid), c.room) << Hux::Utf16ToUtf8(c.jid);
}

TEST(ContactGroup, RowIdMembersAndType) {
  CMessengerBuddyGroup g(nullptr);
  EXPECT_EQ(g.GetIdText(), u"");
  // Flags 0x3 make the group hidden, and the row id becomes its id text in decimal. Writing the
  // row back must give an equal one, so a filled field lost on the way in or out shows up.
  BuddyGroupRow row{17, u"Friends", u"", u"extra", 0, 0x3};
  g.FromRow(row);
  EXPECT_EQ(g.GetIdText(), u"17");
  EXPECT_TRUE(g.IsHidden());
  BuddyGroupRow back;
  g.ToRow(back);
  EXPECT_EQ(back, row);
  EXPECT_EQ(g.AddMember(u"", 1), 0);
  EXPECT_EQ(g.AddMember(u"a@x", 1), 1);
  EXPECT_EQ(g.AddMember(u"a@x", 1), 0);
  EXPECT_EQ(g.GetMemberCount(), 1u);
  // Jids are compared with their case, so A@x does not remove a@x. The member is therefore still
  // at index 0 below, and null there comes from the missing store, not from an empty place.
  EXPECT_EQ(g.RemoveMember(u"A@x"), 0);
  EXPECT_EQ(g.GetMemberAt(0), nullptr);  // no store
  EXPECT_EQ(g.GetMemberAt(1), nullptr);
  for (int type : {0, 1, 4, 60}) {
    g.SetType(type);
    EXPECT_EQ(g.IsType3PlainGroup(), 0) << type;
  }
  g.SetType(3);
  g.SetName(u"Team");
  EXPECT_EQ(g.IsType3PlainGroup(), 1);
}

TEST(ContactGroup, DirectoryRule) {
  const Hux::CStringW eighteen = u"kl.123456789012345678";  // 21 in all
  const Hux::CStringW seventeen = u"kl.12345678901234567";
  // Type 60 is a directory whatever its name. Type 3 needs "kl." followed by exactly the known
  // organisation, so kl.1234 fails for 123; when none is known, 18 digits after "kl." pass and 17
  // do not.
  struct Case {
    int type;
    Hux::CStringW name;
    const char16_t* organisation;
    bool directory;
  } cases[] = {
      {3, u"kl.123", u"123", true}, {3, u"kl.1234", u"123", false},  {3, eighteen, u"", true},
      {3, seventeen, u"", false},   {60, u"whatever", u"123", true}, {60, u"", u"", true},
      {3, eighteen, u"123", false}, {0, u"KL.123", u"123", false},   {3, u"Friends of the team, abc", u"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDirectoryGroupName(c.type, c.name, c.organisation), c.directory)
        << Hux::Utf16ToUtf8(c.name.view()) << " org " << Hux::Utf16ToUtf8(c.organisation);
  // A group answers by the same rule (no organisation known here), asking for the organisation only
  // when its name could name one.
  for (const auto& c : cases) {
    // Without a store the group cannot learn the organisation, so such rows would not compare. The
    // 18-digit name with organisation 123 is false in the table, but the group would answer 1.
    // Type 60 does not depend on it and stays in.
    if (!Hux::CStringW(c.organisation).IsEmpty() && c.type != 60) continue;
    CMessengerBuddyGroup group(nullptr);
    group.SetType(c.type);
    group.SetName(c.name);
    EXPECT_EQ(group.IsDirectoryGroup(), c.directory ? 1 : 0) << Hux::Utf16ToUtf8(c.name.view());
  }

  // Members of a directory group are marked listed while they load; the user's own jid is skipped.
  FakeBuddyStore store;
  CKeluBuddy* ann = store.Add(u"a@x");
  CMessengerBuddyGroup directory(&store);
  directory.SetType(60);
  directory.LoadMembers({u"a@x", store.myJid, u"gone@x"});
  EXPECT_TRUE(ann->IsListed());
  // Skipping the own jid concerns the mark alone: it is still a member, and so is gone@x, which
  // has no buddy to mark.
  EXPECT_EQ(directory.GetMemberCount(), 3u);
}

// Loaded members come in jid order, each once, whatever order the store hands them in.
TEST(ContactGroup, LoadedMembersComeInJidOrderOnce) {
  CMessengerBuddyGroup group(nullptr);
  group.AddMember(u"old@x", 0);
  // Loading replaces what the group held, so old@x must be gone afterwards.
  group.LoadMembers({u"c@x", u"a@x", u"b@x", u"a@x"});
  ASSERT_EQ(group.GetMemberCount(), 3u);
  EXPECT_EQ(group.GetMembers(), (std::vector<Hux::CStringW>{u"a@x", u"b@x", u"c@x"}));
  EXPECT_TRUE(group.HasMember(u"b@x"));
  EXPECT_FALSE(group.HasMember(u"old@x"));
  EXPECT_EQ(group.RemoveMember(u"a@x"), 1);
  EXPECT_EQ(group.GetMemberCount(), 2u);
  EXPECT_FALSE(group.HasMember(u"a@x"));
}

// Members read when first used: whichever use of a waiting group comes first meets the stored members (s@x and t@x,
// whose display names sort the other way round).
TEST(ContactGroup, EveryFirstUseOfWaitingMembersMeetsTheStoredOnes) {
  struct Case {
    const char* what;
    bool (*uses)(CMessengerBuddyGroup&, FakeBuddyStore&);
  };
  // Each use gives an answer that an empty, unread list could not give. AddMember, for example,
  // returns 0 because s@x is already stored; without the read it would add the jid and return 1.
  const Case cases[] = {
      {"GetMemberCount", [](CMessengerBuddyGroup& g, FakeBuddyStore&) { return g.GetMemberCount() == 2u; }},
      {"HasMember", [](CMessengerBuddyGroup& g, FakeBuddyStore&) { return g.HasMember(u"s@x") != 0; }},
      {"GetMembers", [](CMessengerBuddyGroup& g, FakeBuddyStore&) { return g.GetMembers().size() == 2u; }},
      {"AddMember", [](CMessengerBuddyGroup& g, FakeBuddyStore&) { return g.AddMember(u"s@x", 1) == 0; }},
      {"RemoveMember",
       [](CMessengerBuddyGroup& g, FakeBuddyStore&) {
         return g.RemoveMember(u"s@x") == 1 && g.GetMembers() == std::vector<Hux::CStringW>{u"t@x"};
       }},
      {"ClearMembers",
       [](CMessengerBuddyGroup& g, FakeBuddyStore&) { return g.ClearMembers() == 1 && g.GetMemberCount() == 0; }},
      {"SortMembers",
       [](CMessengerBuddyGroup& g, FakeBuddyStore& store) {
         int flag = 0;
         g.SortMembers(&store, &flag);
         // Ann (t@x) sorts before Zoe (s@x), the reverse of the stored order, so this needs both
         // the read and the sort.
         return g.GetMembers() == std::vector<Hux::CStringW>{u"t@x", u"s@x"};
       }},
  };
  for (const Case& c : cases) {
    // Everything is built anew for each case, since a group that has read its members no longer
    // waits.
    FakeBuddyStore store;
    store.Add(u"s@x", u"Zoe");
    store.Add(u"t@x", u"Ann");
    CMessengerBuddyGroup group(&store);
    // The reader hands out members by row id, so this must match the 7 its first callback fills.
    // The second callback returns false, which leaves the first as the one source of members.
    group.SetRowId(7);
    BuddyGroupMemberReader reader(
        [](std::unordered_map<int32_t, std::vector<Hux::CStringW>>& membersOf) {
          membersOf[7] = {u"s@x", u"t@x"};
          return true;
        },
        [](int32_t, std::vector<Hux::CStringW>&) { return false; });
    reader.Wait(&group);
    EXPECT_TRUE(c.uses(group, store)) << c.what;
  }
}

TEST(ContactGroup, ListOrderAndMemberSort) {
  auto make = [](const char16_t* key, int type) {
    auto g = std::make_unique<CMessengerBuddyGroup>(nullptr);
    g->SetKey(key);
    g->SetType(type);
    return g;
  };
  auto friends = make(u"Friends", 0), favorites = make(u"Favorites", 4), abc = make(u"abc", 4), abd = make(u"ABD", 4),
       work = make(u"work", 0);
  std::vector<CMessengerBuddyGroup*> list = {abd.get(), favorites.get(), work.get(), abc.get(), friends.get(), nullptr};
  // Type 0 groups come before type 4, and within a type keys are ordered without regard to case:
  // abc precedes ABD, although 'A' has the smaller code. Null entries go last, and the two checks
  // below make sure the comparison holds one way round only, as std::sort requires.
  std::sort(list.begin(), list.end(), BuddyGroupLess);
  EXPECT_TRUE(BuddyGroupLess(work.get(), nullptr));
  EXPECT_FALSE(BuddyGroupLess(nullptr, work.get()));
  std::vector<Hux::CStringW> keys;
  for (auto* g : list) keys.push_back(g ? g->GetGroupId() : Hux::CStringW(u"-"));
  EXPECT_EQ(keys, (std::vector<Hux::CStringW>{u"Friends", u"work", u"abc", u"ABD", u"Favorites", u"-"}));

  FakeBuddyStore store;
  store.Add(u"c@x", u"carl");
  store.Add(u"a@x", u"Ann");
  CMessengerBuddyGroup g(&store);
  for (const char16_t* jid : {u"gone@x", u"c@x", u"me@kelu.test", u"a@x"}) g.AddMember(jid, 1);
  int flag = 0;
  g.SortMembers(&store, &flag);
  EXPECT_EQ(g.GetMembers(), (std::vector<Hux::CStringW>{u"a@x", u"c@x", u"gone@x", u"me@kelu.test"}));
}

// The member set follows every member through adds in any order, removes from the middle and a sort:
// each member is found, a removed one is not, and a jid listed twice without the check leaves the set at
// its first removal while its second listing stays.
TEST(ContactGroup, MemberSetFollowsAddsRemovesAndSorts) {
  FakeBuddyStore store;
  const char16_t* names[] = {u"Eve", u"dan", u"Cat", u"bob", u"Al"};
  std::vector<Hux::CStringW> jids;
  for (int i = 0; i < 5; ++i) {
    jids.push_back(Hux::CStringW(u"m") + Hux::IntToStringW(i) + u"@x");
    store.Add(jids.back(), names[i]);
  }
  CMessengerBuddyGroup g(&store);
  // Loading sorts by jid to 1, 3. The adds make it 1, 3, 4, 0, 2, and removing 3 leaves 1, 4, 0,
  // 2.
  g.LoadMembers({jids[3], jids[1]});
  for (int i : {4, 0, 2}) EXPECT_EQ(g.AddMember(jids[static_cast<size_t>(i)], 1), 1);
  EXPECT_EQ(g.AddMember(jids[1], 1), 0);
  EXPECT_EQ(g.RemoveMember(jids[3]), 1);
  EXPECT_EQ(g.RemoveMember(jids[3]), 0);
  int flag = 0;
  g.SortMembers(&store, &flag);
  // By name without regard to case: Al, Cat, dan, Eve. Comparing plain code units would put Eve
  // before dan.
  EXPECT_EQ(g.GetMembers(), (std::vector<Hux::CStringW>{jids[4], jids[2], jids[1], jids[0]}));
  for (size_t i = 0; i < jids.size(); ++i) EXPECT_EQ(g.HasMember(jids[i]), i == 3 ? 0 : 1) << i;
  // Removing the first in display order moves the others' places.
  EXPECT_EQ(g.RemoveMember(jids[4]), 1);
  EXPECT_EQ(g.HasMember(jids[4]), 0);
  for (size_t i : {0u, 1u, 2u}) EXPECT_EQ(g.HasMember(jids[i]), 1) << i;
  // Passing 0 skips the duplicate check, so the list becomes 2, 1, 0, 2 while the set holds
  // jids[2] once.
  EXPECT_EQ(g.AddMember(jids[2], 0), 1);
  EXPECT_EQ(g.GetMemberCount(), 4u);
  EXPECT_EQ(g.RemoveMember(jids[2]), 1);
  EXPECT_EQ(g.HasMember(jids[2]), 0);
  EXPECT_EQ(g.RemoveMember(jids[2]), 0);
  EXPECT_EQ(g.GetMembers(), (std::vector<Hux::CStringW>{jids[1], jids[0], jids[2]}));
  // The check asks the set, which no longer has jids[2], so the add succeeds beside the listing
  // that stayed: 1, 0, 2, 2.
  EXPECT_EQ(g.AddMember(jids[2], 1), 1);
  EXPECT_EQ(g.HasMember(jids[2]), 1);
  EXPECT_EQ(g.RemoveMember(jids[0]), 1);
  EXPECT_EQ(g.GetMembers(), (std::vector<Hux::CStringW>{jids[1], jids[2], jids[2]}));
  for (size_t i : {1u, 2u}) EXPECT_EQ(g.HasMember(jids[i]), 1) << i;
}

}  // namespace
}  // namespace model_test

/*
 * Checks how the store finds the buddy for a jid and a user id when the buddy may be filed under a
 * second jid, built from the user id and the sink's domain. The first test runs each combination
 * on a fresh store and looks at the returned buddy, the reported jid changes and the vCard states.
 * The second sends several room members through one shared run, where each must be resolved
 * without traces of the one before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_data.h"
#include "qvx_xmpp/session_records.h"
#include "store_fakes.h"

namespace store_test {
namespace resolve_buddy_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kBuilt[] = u"u1@chat.test";  // user id "u1" at the sink's domain
constexpr char16_t kReal[] = u"real@corp.test";

// Which buddy the call must return: none, the one filed under the given jid, or the one filed
// under the built jid.
enum Answer { kNone, kJidBuddy, kBuiltBuddy };

// Resolving a jid for a user id, by which of the jid and the built jid hold a buddy. The buddy under the
// resolved jid starts with vCard state 2, the one under the built jid with 0.
TEST(ResolveBuddy, RulesByWhichJidsHoldABuddy) {
  // The first columns set up the store, the later ones say what must hold after the call. `moved`
  // means the sink was told of exactly one jid change.
  struct Case {
    const char* name;
    const char16_t* jid;
    const char16_t* userId;
    bool jidKnown, builtKnown, session;
    int repair;
    Answer answer;
    bool moved;
    int jidState, builtState;  // after; -1: no such buddy
  } cases[] = {
      {"no user id", kReal, u"", true, true, false, 1, kJidBuddy, false, 2, 0},
      {"jid is the built one, repair", kBuilt, u"u1", true, false, false, 1, kJidBuddy, false, 0, 0},
      {"jid is the built one, no repair", kBuilt, u"u1", true, false, false, 0, kJidBuddy, false, 2, 2},
      {"both, repair, no session", kReal, u"u1", true, true, false, 1, kJidBuddy, true, 2, -1},
      {"both, repair, session", kReal, u"u1", true, true, true, 1, kJidBuddy, false, 2, 1},
      {"both, no repair", kReal, u"u1", true, true, false, 0, kJidBuddy, false, 2, 0},
      {"only the jid, repair", kReal, u"u1", true, false, false, 1, kJidBuddy, false, 2, -1},
      {"only the built jid", kReal, u"u1", false, true, false, 0, kBuiltBuddy, true, 0, -1},
      {"neither", kReal, u"u1", false, false, false, 1, kNone, false, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreSink sink;
    CKeluMessengerData store;
    store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    CKeluBuddy* jidBuddy = nullptr;
    CKeluBuddy* builtBuddy = nullptr;
    // Rows where the jid equals the built one leave builtKnown false, so a single buddy is added
    // and jidBuddy points to it.
    if (c.builtKnown) builtBuddy = store.AddBuddy(kBuilt, u"u1", {}, u"Una", {}, 0, 0, {}, {});
    if (c.jidKnown) jidBuddy = store.AddBuddy(c.jid, u"u1", {}, u"Una", {}, 0, 0, {}, {});
    // Differs from the other buddy's 0, so the states show which buddy ended up under which jid
    // and whether a repair reset one.
    if (jidBuddy) jidBuddy->SetVCardState(2);
    // A session under the jid changes the repair when both buddies exist: the built one then stays
    // and goes to state 1, whereas without a session it disappears and a change is reported.
    if (c.session) store.GetOrCreateSession(c.jid, nullptr);

    CKeluBuddy* got = store.ResolveBuddy(c.jid, c.userId, c.repair);

    // Compares pointers, not contents. With only the built jid known, the very same object must
    // come back, now filed under kReal.
    EXPECT_EQ(got, c.answer == kJidBuddy ? jidBuddy : c.answer == kBuiltBuddy ? builtBuddy : nullptr);
    EXPECT_EQ(sink.jidChanges.size(), c.moved ? 1u : 0u);
    // Gives -1 when no buddy is filed under the jid, matching the table's columns.
    auto state = [&](const char16_t* jid) {
      IKeluBuddyExt* buddy = store.GetBuddy(jid, 1);
      return buddy ? buddy->GetVCardState() : -1;
    };
    EXPECT_EQ(state(c.jid), c.jidState);
    // For rows where both jids are the same, the check above has already covered the one buddy.
    if (Hux::CStringW(c.jid) != kBuilt) {
      EXPECT_EQ(state(kBuilt), c.builtState);
    }
  }
}

// The email field carries the user id here, not an address.
qvx_xmpp::RoomMemberParam Member(const char16_t* jid, const char16_t* email) {
  qvx_xmpp::RoomMemberParam m;
  m.jid = jid;
  m.email = email;
  m.firstName = u"First";
  return m;
}

// One run stores a room's members: the user id differs in length from member to member, so the built
// jid is written over a longer and a shorter one.
TEST(ResolveBuddy, GroupMemberRunResolvesEachMemberOnItsOwn) {
  StoreEnv env;
  StoreSink sink;
  CKeluMessengerData store;
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
  CKeluBuddy* builtOnly = store.AddBuddy(u"long-user-id@chat.test", {}, {}, u"Lou", {}, 0, 0, {}, {});
  CKeluBuddy* shortBuilt = store.AddBuddy(u"b@chat.test", {}, {}, u"Bea", {}, 0, 0, {}, {});
  CKeluBuddy* noEmail = store.AddBuddy(u"known@corp.test", {}, {}, u"Kay", {}, 3, 0, {}, {});
  CKeluBuddy* self = store.AddBuddy(u"u@chat.test", u"u", {}, u"Self", {}, 0, 0, {}, {});
  ASSERT_TRUE(builtOnly && shortBuilt && noEmail && self);
  // Set so that a repair would show: self is filed under its own built jid, the case in which the
  // table above has a repair reset 2 to 0.
  self->SetVCardState(2);

  // All members share this one run, so anything it keeps between calls is put to the test.
  CKeluMessengerData::BuddyRun run = store.BeginBuddyRun();
  const qvx_xmpp::RoomMemberParam members[] = {
      Member(u"new@corp.test", u"n"),   Member(u"moved@corp.test", u"long-user-id"), Member(kMe, u"me"),
      Member(u"other@corp.test", u"b"), Member(u"known@corp.test", u"kay"),          Member(u"u@chat.test", u"u")};
  for (const auto& m : members)
    store.AddOrUpdateGroupMemberBuddy(run, m.jid, m.email, {}, m.firstName, {}, -1, 0, {}, {});

  EXPECT_EQ(store.GetBuddy(u"moved@corp.test", 1), builtOnly) << "moved, not created";
  EXPECT_EQ(store.GetBuddy(u"long-user-id@chat.test", 1), nullptr);
  EXPECT_EQ(store.GetBuddy(u"other@corp.test", 1), shortBuilt);
  // Changes are listed in member order as "old>new". Only the two members known solely by their
  // built jid cause one.
  EXPECT_EQ(sink.jidChanges,
            (std::vector<Hux::CStringW>{u"long-user-id@chat.test>moved@corp.test", u"b@chat.test>other@corp.test"}));
  EXPECT_EQ(store.GetBuddy(kMe, 1), nullptr) << "the signed-in user is no member buddy";
  CKeluBuddy* created = store.VCards().FindBuddy(u"new@corp.test");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetEmail(), u"n");
  EXPECT_EQ(created->GetFirstName(), u"First");
  // The buddy had no email before; the member record fills it in.
  EXPECT_EQ(noEmail->GetEmail(), u"kay");
  EXPECT_EQ(noEmail->GetContactType(), 3) << "-1 keeps the contact type";
  EXPECT_EQ(self->GetVCardState(), 2) << "no repair for member buddies";
  EXPECT_EQ(store.GetBuddyCount(), 5);
}

}  // namespace
}  // namespace resolve_buddy_test
}  // namespace store_test

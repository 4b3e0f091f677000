// Chat-group operations through the group-chat manager and the stand-in client, session deletion with
// its folder, and the matched address-book contacts.

#include <fstream>

#include "chat_transport/muc_sink.h"
#include "hux/file.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"

namespace messenger_test {
namespace {

// The three buddies SignInOnline stores. Member lists are cut down to JIDs with a buddy, so a test
// uses these for members that must pass and a stranger's JID for one that must be left out.
constexpr char16_t kAnn[] = u"ann@kelu.example";
constexpr char16_t kBob[] = u"bob@kelu.example";
constexpr char16_t kCid[] = u"cid@kelu.example";

// Accepts a download and never reports its end, so a picture once asked for stays on its way for
// the rest of the test.
class AvatarHost : public MessengerHost {
 public:
  int DownloadFile(const Hux::CStringW& url, const Hux::CStringW& path, int, Hux::CStringW& requestId) override {
    // URL and path go into one string with a space between them, so a check for the URL can
    // include the space and match it to its end.
    downloads.push_back(U8(url) + " " + U8(path));
    requestId = Hux::CStringW(u"dl-") + Hux::FromUtf8(std::to_string(downloads.size()).c_str());
    return 1;
  }
  std::vector<std::string> downloads;
};

class GroupOpsTest : public MessengerTest {
 protected:
  void SignInOnline() {
    SignIn();
    Connect();
    ASSERT_EQ(messenger_->IsXmppLoggedIn(), 1);
    for (const char16_t* jid : {kAnn, kBob, kCid})
      Data().AddOrUpdateBuddy(jid, U8W(jid) + u".mail", {}, {}, {}, 0, 0, {}, {}, 0, 1);
    ui_.calls.clear();
  }
  // Turns the literal into a string object, so that `+` can append to it; two bare pointers cannot
  // be added.
  static Hux::CStringW U8W(const char16_t* text) { return Hux::CStringW(text); }
  // Writes the group straight into the store with version "1" and the user as the second argument.
  // Nothing goes through the client, so the calls a test counts are those of the operation it
  // tries.
  CKeluGroup* StoreGroup(const Hux::CStringW& jid, const Hux::CStringW& name, std::vector<Hux::CStringW> members,
                         uint32_t flags = 0) {
    CKeluGroup* group = Data().AddOrUpdateGroup(jid, kMe, name, u"1", flags, 0);
    Data().SetGroupMembers(jid, members, nullptr);
    return group;
  }
  // Arguments of the latest call of `op`. Without such a call the list is empty and must not be
  // indexed.
  std::vector<std::string> Args(const std::string& op) {
    auto calls = client_->CallsOf(op);
    return calls.empty() ? std::vector<std::string>{} : calls.back().args;
  }
  // The id under which the latest `op` was sent. An answer has to carry it, since that is how the
  // manager finds the request it belongs to.
  Hux::CStringW LastId(const std::string& op) {
    auto calls = client_->CallsOf(op);
    return calls.empty() ? Hux::CStringW() : calls.back().requestId;
  }
  // An answer of the stand-in server, delivered on the next tick.
  void Answer(std::function<void(qvx_xmpp::IQVXGroupChatMgrSink*)> call) {
    // The callback may refer to a test's locals, because OnTimer delivers it before Answer
    // returns.
    client_->Queue([call](const hux_test::FakeXmppClient::Sinks& sinks) { call(sinks.groupChat); });
    messenger_->OnTimer();
  }
};

// First the checks made before anything is sent, then one creation followto the server's answer.
// The group enters the store with the answer: until then the caller has just a request id.
TEST_F(GroupOpsTest, CreateGroupChecksTheNameBuildsTheMemberListAndCompletesThroughTheServer) {
  SignInOnline();
  const TextList members = {kAnn, u"ME@kelu.example", u"stranger@kelu.example", kBob};
  struct Case {
    int length;
    bool described;
    int sent;
  } cases[] = {{0, false, 0}, {1024, false, 1}, {1025, false, 0}, {1025, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Hux::CStringW name(u'n', c.length);
    const int before = client_->CountOf("CreateRoom");
    Hux::CStringW requestId;
    // Filled beforehand to show that a request that goes out empties it: the room's JID is not
    // known before the server answers.
    Hux::CStringW groupJid(u"stale");
    int32_t error = -1;
    const int result =
        c.described ? messenger_->CreateGroupWithDescription(members, name, u"from chat", &requestId, &groupJid, &error)
                    : messenger_->CreateGroup(members, name, &requestId, &groupJid, &error);
    EXPECT_EQ(result, c.sent);
    // The result doubles as the number of requests expected, so a refused name must not reach the
    // client.
    EXPECT_EQ(client_->CountOf("CreateRoom") - before, c.sent);
    if (c.sent) {
      EXPECT_FALSE(requestId.IsEmpty());
      EXPECT_TRUE(groupJid.IsEmpty());
      EXPECT_EQ(error, 0);
    }
  }
  // The user first; the user's own JID in another case and a JID without a buddy are left out.
  EXPECT_EQ(Args("CreateRoom")[1], U8(kMe) + ",ann@kelu.example,bob@kelu.example");

  Hux::CStringW requestId;
  ASSERT_EQ(messenger_->CreateGroup({kAnn}, u"Team", &requestId, nullptr, nullptr), 1);
  qvx_xmpp::RoomInfoParam answer;
  answer.requestId = requestId;
  answer.room.roomJid = kRoom;
  answer.room.version = u"1";
  // The answer names the room and its version but not its title. That the group is found as "Team"
  // below shows that the title is kept from the request.
  Answer([&](qvx_xmpp::IQVXGroupChatMgrSink* sink) { sink->OnCreateRoomResult(0, answer); });
  EXPECT_EQ(ui_.CountPrefix("group 0 " + U8(kMe) + " " + U8(kRoom)), 1);
  ASSERT_NE(messenger_->GetGroupById(kRoom), nullptr);
  EXPECT_EQ(messenger_->GetGroupCount(), 1);
  EXPECT_EQ(messenger_->GetGroupAt(0), messenger_->GetGroupById(kRoom));
  // The comparison ignores case and surrounding spaces, so "  TEAM " meets "Team"; an empty name
  // counts as free.
  EXPECT_EQ(messenger_->IsGroupNameTaken(u"  TEAM "), 1);
  EXPECT_EQ(messenger_->IsGroupNameTaken(u""), 0);

  // With the name check asked for, a taken name is refused by the group-chat manager with its error 1.
  int32_t error = 0;
  // "team" differs from the stored "Team" in case alone, which is enough for the refusal.
  EXPECT_EQ(messenger_->CreateGroupEx(GroupCreateRecord{{kBob}, u"team", {}, 8}, nullptr, nullptr, &error), 0);
  EXPECT_EQ(error, 1);
}

// An existing group is reused when it is ad hoc, the options do not ask for a new one and the
// member sets are equal in any order. {bob, ann} finds the stored {ann, bob}, while one member
// fewer or one more leads to a new room.
TEST_F(GroupOpsTest, CreateGroupReusesAnAdHocGroupWithTheSameMembersOnly) {
  SignInOnline();
  StoreGroup(u"adhoc@conference.kelu.example", u"", {kAnn, kBob}, 16);
  // 24 is 16 with bit 8 added; that bit keeps this group from being reused even though its members
  // match the last case.
  StoreGroup(u"named@conference.kelu.example", u"", {kAnn, kCid}, 24);
  struct Case {
    TextList members;
    uint64_t options;
    const char* reused;
  } cases[] = {
      {{kBob, kAnn}, 16, "adhoc@conference.kelu.example"},
      {{kBob, kAnn}, 24, nullptr},  // bit 8 asks for a new group
      {{kAnn}, 16, nullptr},
      {{kAnn, kBob, kCid}, 16, nullptr},
      {{kAnn, kCid}, 16, nullptr},  // that group is not ad hoc
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // No creation is answered in this test, so the rooms asked for by earlier cases do not become
    // stored groups a later case could find.
    const int before = client_->CountOf("CreateRoom");
    Hux::CStringW groupJid;
    const int result =
        messenger_->CreateGroupEx(GroupCreateRecord{c.members, u"", {}, c.options}, nullptr, &groupJid, nullptr);
    // The result is 1 either way; a caller learns from the group JID whether a group was reused or
    // a request is under way.
    EXPECT_EQ(result, 1);
    if (c.reused) {
      EXPECT_EQ(U8(groupJid), c.reused);
      EXPECT_EQ(client_->CountOf("CreateRoom"), before);
    } else {
      EXPECT_TRUE(groupJid.IsEmpty());
      EXPECT_EQ(client_->CountOf("CreateRoom"), before + 1);
    }
  }
}

// ModifyGroup compares what is wanted with the stored group and sends a request for each
// difference. Error 2 stands for no session and error 1 for nothing to change.
TEST_F(GroupOpsTest, ModifyGroupSendsOnlyTheDifferencesInOrder) {
  SignIn();
  int32_t error = 0;
  EXPECT_EQ(messenger_->ModifyGroup(kRoom, u"x", {kAnn}, &error, -1, -1), 0);
  EXPECT_EQ(error, 2);

  Connect();
  // This test signs in without SignInOnline, to try the call before connecting, so it stores the
  // buddies itself.
  for (const char16_t* jid : {kAnn, kBob, kCid}) Data().AddOrUpdateBuddy(jid, {}, {}, {}, {}, 0, 0, {}, {}, 0, 1);
  StoreGroup(kRoom, u"Team", {kAnn, kBob}, 16);

  // Current members, current name, options left alone: nothing to send.
  const size_t calls = client_->calls().size();
  // -1 for the options leaves them alone, as an empty name does for the name in the next call;
  // there the options 16 and 0 equal what is stored.
  EXPECT_EQ(messenger_->ModifyGroup(kRoom, u"Team", {kAnn, kBob}, &error, -1, -1), 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(messenger_->ModifyGroup(kRoom, u"", {kAnn, kBob}, &error, 16, 0), 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(client_->calls().size(), calls);

  // Against the stored {ann, bob}, "Team" and 16, the wanted {ann, cid}, "Crew" and 17 differ in
  // four ways: bob goes, cid comes, the name changes and so do the options.
  EXPECT_EQ(messenger_->ModifyGroup(kRoom, u"Crew", {kAnn, kCid}, &error, 17, 0), 1);
  EXPECT_EQ(error, 0);
  std::vector<std::string> ops;
  // Starts at the count taken before, so the list holds just the requests of this call, in the
  // order they went out.
  for (size_t i = calls; i < client_->calls().size(); ++i) ops.push_back(client_->calls()[i].op);
  EXPECT_EQ(ops, (std::vector<std::string>{"RemoveMembers", "AddMembers", "RenameRoom", "SetRoomOptions"}));
  EXPECT_EQ(Args("RemoveMembers")[1], "bob@kelu.example");
  EXPECT_EQ(Args("AddMembers")[3], "cid@kelu.example");

  // One refused request makes the result 0 while the others still go out.
  client_->SetResult("RenameRoom", 1);
  // The earlier requests were not answered, so the stored group still lacks cid and a second
  // AddMembers goes out beside the refused rename. Result 0 with error 0 tells a refused request
  // from the errors 1 and 2.
  EXPECT_EQ(messenger_->ModifyGroup(kRoom, u"Other", {kAnn, kBob, kCid}, &error, -1, -1), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(client_->CountOf("AddMembers"), 2);

  // A group that is not stored is created instead.
  const int creates = client_->CountOf("CreateRoom");
  // For an unknown JID the name and members are used for a new room instead of being compared.
  EXPECT_EQ(messenger_->ModifyGroup(u"gone@conference.kelu.example", u"New", {kAnn}, &error, -1, -1), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(client_->CountOf("CreateRoom"), creates + 1);
}

// Takes the single operations in turn: what is refused before sending, what the client is asked
// for, and what the UI hears once the answer with the same request id arrives.
TEST_F(GroupOpsTest, MemberChangesRenameLeaveAndDeleteGoThroughTheManager) {
  SignInOnline();
  StoreGroup(kRoom, u"Team", {kAnn, kBob});

  EXPECT_EQ(messenger_->RenameGroup(kRoom, Hux::CStringW(u'r', 1025)), 0);
  EXPECT_EQ(messenger_->RenameGroup(kRoom, u""), 0);
  // The bounds are those of a new group's name: 1024 characters pass, while 1025 and none are
  // refused above.
  ASSERT_EQ(messenger_->RenameGroup(kRoom, Hux::CStringW(u'r', 1024)), 1);
  qvx_xmpp::RoomInfoParam renamed;
  renamed.requestId = LastId("RenameRoom");
  renamed.room.roomJid = kRoom;
  Answer([&](qvx_xmpp::IQVXGroupChatMgrSink* sink) { sink->OnRoomChangeResult(renamed); });
  EXPECT_EQ(ui_.CountPrefix("group31 0 " + U8(kMe) + " " + U8(kRoom)), 1);

  EXPECT_EQ(messenger_->RemoveGroupMember(kRoom, u""), 0);
  EXPECT_EQ(messenger_->RemoveGroupMember(kRoom, u"stranger@kelu.example"), 0);
  // Neither the empty JID nor the stranger's got as far as the client.
  EXPECT_EQ(client_->CountOf("RemoveMembers"), 0);
  EXPECT_EQ(messenger_->RemoveGroupMember(kRoom, kBob), 1);
  EXPECT_EQ(Args("RemoveMembers")[1], "bob@kelu.example");
  EXPECT_EQ(messenger_->RemoveGroupMembers(kRoom, {}), 0);
  // An unknown JID in a list is dropped and the rest still goes out; a list with nobody left, like
  // the admins' below, is refused.
  EXPECT_EQ(messenger_->RemoveGroupMembers(kRoom, {kAnn, u"stranger@kelu.example"}), 1);
  EXPECT_EQ(Args("RemoveMembers")[1], "ann@kelu.example");

  EXPECT_EQ(messenger_->AddGroupMembers(kRoom, {kCid, u"stranger@kelu.example"}), 1);
  EXPECT_EQ(Args("AddMembers")[3], "cid@kelu.example");
  EXPECT_EQ(messenger_->AddGroupAdmins(kRoom, {kAnn}), 1);
  EXPECT_EQ(Args("AddAdmins")[1], "ann@kelu.example");
  EXPECT_EQ(messenger_->AddGroupAdmins(kRoom, {u"stranger@kelu.example"}), 0);
  qvx_xmpp::RoomInfoParam admins;
  admins.requestId = LastId("AddAdmins");
  // The answer carries the request id alone. The room and ann's JID in the UI call come from what
  // the manager kept of the request, so a request must be remembered until it is answered.
  Answer([&](qvx_xmpp::IQVXGroupChatMgrSink* sink) { sink->OnRoomChangeResult(admins); });
  EXPECT_EQ(ui_.CountPrefix("group39 0 " + U8(kMe) + " " + U8(kRoom) + " ann@kelu.example"), 1);
  int32_t error = 0;
  // 5 differs from the flags 0 the group was stored with, so a request for the options goes out.
  ASSERT_EQ(messenger_->ModifyGroup(kRoom, u"", {kAnn, kBob}, &error, 5, 0), 1);
  qvx_xmpp::RoomInfoParam options;
  options.requestId = LastId("SetRoomOptions");
  Answer([&](qvx_xmpp::IQVXGroupChatMgrSink* sink) { sink->OnRoomChangeResult(options); });
  EXPECT_EQ(ui_.CountPrefix("group32 0 " + U8(kMe) + " " + U8(kRoom) + " 5 0"), 1);

  // Leaving and deleting drop the group from set C, only when the request went out.
  ASSERT_EQ(messenger_->SetIdSetCMember(kRoom, 1), 1);
  client_->SetResult("LeaveRoom", 1);
  EXPECT_EQ(messenger_->LeaveGroup(kRoom), 0);
  // The refused request must leave the set as it was, since the user is still in the room.
  EXPECT_EQ(messenger_->IsInIdSetC(kRoom), 1);
  client_->SetResult("LeaveRoom", 0);
  EXPECT_EQ(messenger_->LeaveGroup(kRoom), 1);
  // The set changes as soon as the request is out, before the server's answer is delivered below.
  EXPECT_EQ(messenger_->IsInIdSetC(kRoom), 0);
  qvx_xmpp::RoomInfoParam left;
  left.requestId = LastId("LeaveRoom");
  Answer([&](qvx_xmpp::IQVXGroupChatMgrSink* sink) { sink->OnRoomChangeResult(left); });
  EXPECT_EQ(ui_.CountPrefix("group38 0 " + U8(kMe) + " " + U8(kRoom) + " "), 1);

  // Leaving took the group out of set C, so it is put back for the deletion to have something to
  // remove.
  ASSERT_EQ(messenger_->SetIdSetCMember(kRoom, 1), 1);
  EXPECT_EQ(messenger_->DeleteGroup(kRoom), 1);
  EXPECT_EQ(messenger_->IsInIdSetC(kRoom), 0);
  qvx_xmpp::RoomInfoParam deleted;
  deleted.requestId = LastId("DeleteRoom");
  // A deletion is answered through a callback of its own, not through OnRoomChangeResult like the
  // other changes here.
  Answer([&](qvx_xmpp::IQVXGroupChatMgrSink* sink) { sink->OnDeleteRoomResult(deleted); });
  EXPECT_EQ(ui_.CountPrefix("group33 0 "), 1);
}

// A room's information from the server names the group to the UI; an answer without a room names nothing.
TEST_F(GroupOpsTest, RoomInformationNamesTheGroupToTheUI) {
  SignIn();
  messenger_->NotifyRoomInfoReceived(kRoom);
  messenger_->NotifyRoomInfoReceived(Hux::CStringW());
  // Counted twice, once for any group and once for this room: both being 1 shows that the empty
  // JID was not passed on.
  EXPECT_EQ(ui_.CountPrefix("groupjid "), 1);
  EXPECT_EQ(ui_.CountPrefix("groupjid " + U8(kRoom)), 1);
}

// The buddy and the group are stored and the member is known, so the missing connection is what is
// left to refuse these calls. None of them may reach the client.
TEST_F(GroupOpsTest, OperationsNeedingTheSessionRefuseWhileSignedOut) {
  SignIn();
  Data().AddOrUpdateBuddy(kAnn, {}, {}, {}, {}, 0, 0, {}, {}, 0, 1);
  StoreGroup(kRoom, u"Team", {kAnn});
  EXPECT_EQ(messenger_->DeleteGroup(kRoom), 0);
  EXPECT_EQ(messenger_->RemoveGroupMember(kRoom, kAnn), 0);
  EXPECT_EQ(messenger_->RemoveGroupMembers(kRoom, {kAnn}), 0);
  EXPECT_EQ(messenger_->CreateGroup({kAnn}, u"New", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(client_->CountOf("DeleteRoom") + client_->CountOf("RemoveMembers") + client_->CountOf("CreateRoom"), 0);
}

// The limit lies between the two times tried: information 143 hours old is kept, information 145
// hours old is asked for again. A group that is unknown or lacks a name is asked for whatever its
// age.
TEST_F(GroupOpsTest, RefreshGroupInfoIsThrottledByTheStoredRefreshTime) {
  SignInOnline();
  EXPECT_EQ(messenger_->RefreshGroupInfo(u""), 0);
  // Unknown, memberless or unnamed groups are asked for without a version reset.
  StoreGroup(u"bare@conference.kelu.example", u"", {kAnn});
  for (const char16_t* jid : {u"unknown@conference.kelu.example", u"bare@conference.kelu.example"}) {
    EXPECT_EQ(messenger_->RefreshGroupInfo(jid), 1);
    EXPECT_EQ(Args("RequestRoomInfo")[0], U8(jid));
  }
  EXPECT_EQ(Args("RequestRoomInfo")[1], "1");  // the stored version: no reset

  StoreGroup(kRoom, u"Team", {kAnn, kBob});
  const Hux::Time now = Hux::Time::Now();
  // Set by hand, because the refresh time in the store is what decides, not the time the group was
  // stored.
  Data().SetGroupRefreshTime(kRoom, now - Hux::TimeDelta::FromHours(143));
  const int asked = client_->CountOf("RequestRoomInfo");
  EXPECT_EQ(messenger_->RefreshGroupInfo(kRoom), 0);
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), asked);

  Data().SetGroupRefreshTime(kRoom, now - Hux::TimeDelta::FromHours(145));
  EXPECT_EQ(messenger_->RefreshGroupInfo(kRoom), 1);
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), asked + 1);
  EXPECT_EQ(Args("RequestRoomInfo")[1], "-1");  // asked with a version reset
  // Asking already renews the refresh time: no answer was delivered, yet the group is not stale
  // any more. Further calls are thus held back while the request is under way.
  EXPECT_EQ(Data().IsGroupInfoStale(kRoom, now), 0);
}

// ---- sessions

class SessionOpsTest : public GroupOpsTest {
 protected:
  // Makes a folder with a file in it. The tests look for the file, which shows that the content
  // survived and not just that a folder of that name exists.
  Hux::CStringW MakeFolder(const Hux::CStringW& parent, const Hux::CStringW& name) {
    Hux::CStringW path = Hux::CFileName::Join(parent, name);
    EXPECT_TRUE(Hux::CFileName::CreateDirectories(path));
    std::ofstream(Hux::CFileName::ToNative(Hux::CFileName::Join(path, u"keep.txt"))) << "data";
    return path;
  }
};

TEST_F(SessionOpsTest, DeleteSessionRemovesOnlyThatSessionsFolder) {
  SignInOnline();
  const Hux::CStringW userFolder = Data().GetUserDataFolder(1);
  ASSERT_FALSE(userFolder.IsEmpty());
  // The sibling is made beside the user's folder, where "../x" leads when it is joined to that
  // folder.
  const Hux::CStringW parent = Hux::CFileName::Join(userFolder, u"..");
  const Hux::CStringW sibling = MakeFolder(parent, u"x");
  const Hux::CStringW inner = MakeFolder(userFolder, u"b");
  const Hux::CStringW annFolder = MakeFolder(userFolder, kAnn);
  const Hux::CStringW bobFolder = MakeFolder(userFolder, kBob);

  // Hostile ids with a stored buddy, so each has a session to delete.
  for (const char16_t* id : {u"../x", u"a/b", u"..", u".", u"b/.."}) {
    SCOPED_TRACE(U8(id));
    Data().AddOrUpdateBuddy(id, {}, {}, {}, {}, 0, 0, {}, {}, 0, 1);
    messenger_->DeleteSession(id, 0);
    EXPECT_TRUE(Hux::CFileName::Exists(Hux::CFileName::Join(sibling, u"keep.txt")));
    EXPECT_TRUE(Hux::CFileName::Exists(Hux::CFileName::Join(inner, u"keep.txt")));
    EXPECT_TRUE(Hux::CFileName::Exists(Hux::CFileName::Join(annFolder, u"keep.txt")));
    EXPECT_TRUE(Hux::CFileName::IsDirectory(userFolder));
  }
  EXPECT_EQ(messenger_->DeleteSession(u"", 0), 0);
  EXPECT_EQ(messenger_->DeleteSession(u"nobody@kelu.example", 0), 0);

  // A one-to-one session: gone from the store, from set B and from disk; its neighbour stays.
  ASSERT_EQ(messenger_->SetIdSetBMember(kAnn, 1), 1);
  // Cleared because the ids above caused UI calls of their own, and the count at the end is for
  // ann's session alone.
  ui_.calls.clear();
  messenger_->DeleteSession(kAnn, 0);
  EXPECT_EQ(messenger_->FindSession(kAnn), nullptr);
  EXPECT_EQ(messenger_->IsInIdSetB(kAnn), 0);
  EXPECT_FALSE(Hux::CFileName::Exists(annFolder));
  EXPECT_TRUE(Hux::CFileName::Exists(Hux::CFileName::Join(bobFolder, u"keep.txt")));
  // Taking the missing session created it first and said so.
  EXPECT_EQ(ui_.CountPrefix("sessions"), 1);
}

// The second argument decides: 0 hides the group's session and keeps the group in the store, 1
// removes the group together with its session.
TEST_F(SessionOpsTest, DeleteGroupSessionHidesOrDeletesTheGroup) {
  SignInOnline();
  StoreGroup(kRoom, u"Team", {kAnn});
  StoreGroup(u"other@conference.kelu.example", u"Other", {kAnn});
  ASSERT_NE(messenger_->GetOrCreateSession(kRoom), nullptr);

  EXPECT_EQ(messenger_->DeleteSession(kRoom, 0), 1);
  EXPECT_NE(messenger_->GetGroupById(kRoom), nullptr);
  EXPECT_TRUE(Data().IsSessionHidden(kRoom));

  // No session was made for this group beforehand; the call works from the stored group.
  EXPECT_EQ(messenger_->DeleteSession(u"other@conference.kelu.example", 1), 1);
  EXPECT_EQ(messenger_->GetGroupById(u"other@conference.kelu.example"), nullptr);
  EXPECT_EQ(messenger_->FindSession(u"other@conference.kelu.example"), nullptr);
}

// FindSession only looks and returns null for a session that is missing, while GetOrCreateSession
// makes one, provided the JID belongs to a known buddy or group. A second call returns the same
// object and stays silent.
TEST_F(SessionOpsTest, SessionReadsComeFromTheStore) {
  SignInOnline();
  EXPECT_EQ(messenger_->FindSession(kAnn), nullptr);
  EXPECT_EQ(messenger_->GetOrCreateSession(u"stranger@kelu.example"), nullptr);
  IKeluChatSession* session = messenger_->GetOrCreateSession(kAnn);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(messenger_->GetOrCreateSession(kAnn), session);
  EXPECT_EQ(ui_.CountPrefix("sessions"), 1);  // only the creation is announced
  EXPECT_EQ(messenger_->FindSession(kAnn), session);

  StoreGroup(kRoom, u"Team", {kAnn});
  ASSERT_NE(messenger_->GetOrCreateSession(kRoom), nullptr);
  messenger_->SetIdSetBMember(kRoom, 1);
  // Ann's session is in set B too, so the list of one below shows that sessions with a single
  // buddy are left out.
  messenger_->SetIdSetBMember(kAnn, 1);
  std::vector<IKeluChatSession*> inB;
  messenger_->CollectGroupSessionsInIdSetB(&inB);
  ASSERT_EQ(inB.size(), 1u);
  EXPECT_EQ(inB[0]->GetSessionId(), Hux::CStringW(kRoom));
  EXPECT_EQ(messenger_->GetMarkedUnreadCount(), 0);
  EXPECT_EQ(messenger_->GetTotalUnreadCount(), Data().GetTotalUnreadCount());

  // The address is the one SignInOnline stored for ann; both lookups must lead to the same buddy
  // object.
  EXPECT_EQ(messenger_->GetBuddyByEmail(u"ann@kelu.example.mail"), messenger_->GetBuddyWithJID(kAnn, 1, 0));
  EXPECT_EQ(messenger_->GetMyself(), Data().GetMyself());
  EXPECT_EQ(messenger_->GetBuddyCount(), Data().GetBuddyCount());
}

// ---- matched address-book contacts

TEST_F(GroupOpsTest, MatchedPhoneContactsAreStoredGroupedAndTheirAvatarsFetched) {
  AvatarHost host;
  // Signs in by hand, because the downloads have to reach this test's own host.
  messenger_->Init(&host, 1, nullptr, nullptr, nullptr);
  messenger_->SetMsgUI(&ui_);
  MessengerUserInfo info;
  info.jid = kMe;
  messenger_->ApplyUserInfo(info);
  ui_.calls.clear();

  messenger_->OnMatchedPhoneContacts({});
  // An empty match list must not make the UI refresh.
  EXPECT_TRUE(ui_.calls.empty());

  auto profile = [](const char16_t* jid, const char16_t* url) {
    TenStringRecord r;
    r.texts[kProfileJid] = jid;
    r.texts[kProfileEmail] = Hux::CStringW(jid) + u".mail";
    r.texts[kProfileFirstName] = u"First";
    r.texts[kProfileAvatarUrl] = url;
    return r;
  };
  // The middle profile has a picture but no JID. It is skipped altogether, which is why two
  // members and two downloads are expected from three profiles.
  messenger_->OnMatchedPhoneContacts({profile(kAnn, u"https://avatars.example/ann"), profile(u"", u"https://x"),
                                      profile(kBob, u"https://avatars.example/bob")});
  ASSERT_NE(Data().GetBuddy(kAnn, 1), nullptr);
  EXPECT_EQ(Data().GetBuddy(kAnn, 1)->GetEmail(), Hux::CStringW(u"ann@kelu.example.mail"));
  IKeluBuddyGroup* book = messenger_->GetAddressBookGroup();
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->GetType(), 10);
  EXPECT_EQ(book->GetMemberCount(), 2u);
  EXPECT_TRUE(book->HasMember(kAnn) && book->HasMember(kBob));
  ASSERT_EQ(host.downloads.size(), 2u);
  // rfind with position 0 tests for a prefix; the space after the URL makes sure that it ends
  // there. The next check shows that the target path contains the buddy's JID, so two buddies do
  // not share a file.
  EXPECT_EQ(host.downloads[0].rfind("https://avatars.example/ann ", 0), 0u);
  EXPECT_NE(host.downloads[0].find("/ann@kelu.example"), std::string::npos);
  // One notice covers the whole batch, not one for each contact.
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"info "});

  // Again: already members, and a running download for the JID is not started twice.
  messenger_->OnMatchedPhoneContacts({profile(kAnn, u"https://avatars.example/ann")});
  EXPECT_EQ(book->GetMemberCount(), 2u);
  // AvatarHost never reported the end of ann's first download, so it still counts as running and
  // the count stays at 2.
  EXPECT_EQ(host.downloads.size(), 2u);
  // The host is a local of this test and is gone before the fixture's messenger, so the messenger
  // is stopped while the host still exists.
  messenger_->Stop();
}

}  // namespace
}  // namespace messenger_test

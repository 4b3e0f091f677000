// Operations the messenger passes on: session marks from the server to the store and the UI, presence query
// answers to the buddies, and the UI's calls to the host's web service and its call interface.

#include "messenger_fakes.h"
#include "messenger_store/kelu_buddy.h"
#include "platform/testing/fake_web_service.h"

namespace messenger_test {
namespace {

using hux_test::kWsCallInterface;
using hux_test::kWsMain;

// Web-service access is handed out through a pointer the test can change: the fixture points it at
// the fake, and setting it to null stands for a host that has no web service.
class WebHost : public MessengerHost {
 public:
  QV_webservice::IQVWebServiceAPI* GetWebServiceForMessenger() override { return ws; }
  hux_test::FakeWebService* ws = nullptr;
};

// Turns each callback into one line of the inherited call list, so a test can compare which
// callbacks came, in what order and with which ids, in a single check. Added marks read
// "marks+s3", removed ones "marks-s1".
class ForwardingUI : public RecordingUI {
 public:
  void OnSessionMarksFetched() override { calls.push_back("marks fetched"); }
  void OnSessionMarksChanged(const std::vector<Hux::CStringW>& added) override {
    calls.push_back("marks+" + Join(added));
  }
  void OnSessionMarksChangedEx(const std::vector<Hux::CStringW>& removed) override {
    calls.push_back("marks-" + Join(removed));
  }
  void OnBuddiesPresenceChangedEx(const std::vector<Hux::CStringW>& updated,
                                  const std::vector<Hux::CStringW>& unanswered) override {
    calls.push_back("presenceEx " + Join(updated) + " | " + Join(unanswered));
  }
  // Ids keep the order they came in. An empty list gives empty text, which is why a presence line
  // with nobody unanswered ends in "| ".
  static std::string Join(const std::vector<Hux::CStringW>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ",") + U8(id);
    return out;
  }
};

class ForwardingTest : public MessengerTest {
 protected:
  // The messenger withdraws what it asked of the web service: it goes first.
  void TearDown() override { messenger_.reset(); }
  ForwardingTest() { webHost_.ws = &ws_; }
  // Signs in without connecting; the session mark tests call Connect() themselves afterwards.
  void SignInHere() {
    messenger_->Init(&webHost_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&fui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
  }
  // The arguments of the recorded calls to one place of one interface, as the fake writes them:
  // texts in quotes, lists in brackets.
  std::vector<std::string> CallArgs(int iface, int place) const {
    std::vector<std::string> out;
    for (const auto& call : ws_.CallsTo(iface, place)) out.push_back(call.args);
    return out;
  }
  // Sums places 0 to 4 of the call interface and places 64 and 65 of the main one. Place 66 of the
  // main interface, whose answer decides whether there is a call interface, is left out, so a zero
  // here does not say that it was not asked.
  int HostCalls() const {
    int n = 0;
    for (int place = 0; place < 5; ++place) n += ws_.CountCalls(kWsCallInterface, place);
    return n + ws_.CountCalls(kWsMain, 64) + ws_.CountCalls(kWsMain, 65);
  }

  // Members of this class are destroyed before those of the base fixture, which holds the
  // messenger. Without the reset in TearDown the messenger would outlive the fake, the host and
  // the UI it still points to.
  hux_test::FakeWebService ws_;
  WebHost webHost_;
  ForwardingUI fui_;
};

TEST_F(ForwardingTest, HostCallRecordsGoToTheCallOfTheirKindOnlyWhenValid) {
  SignInHere();
  // Seven differs from the 1 expected for kinds 0 and 2, so the kind 1 row shows that the host's
  // own result is returned there.
  ws_.SetAnswer(kWsCallInterface, 1, 7);
  struct Case {
    int32_t kind;
    const char16_t* text;
    int32_t first;
    int expected;
    int place;  // -1: nothing reaches the host
  };
  // The last two rows have a valid kind but an empty text or a negative first value; like the
  // unknown kinds 3 and -1 they must return 0 and reach no place.
  const Case cases[] = {
      {0, u"t", 0, 1, 0},   {1, u"t", 5, 7, 1}, {2, u"t", 0, 1, 2},   {3, u"t", 0, 0, -1},
      {-1, u"t", 0, 0, -1}, {0, u"", 0, 0, -1}, {0, u"t", -1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Clears the recorded calls but not the set answers: the 7 for place 1 is still returned in
    // the second row.
    ws_.ClearCalls();
    HostCallRecord record;
    record.kind = c.kind;
    record.text = c.text;
    record.values[0] = c.first;
    record.values[1] = 8;
    record.values[2] = 9;
    EXPECT_EQ(messenger_->ForwardToHostCallAPI(4, record), c.expected);
    // Checks all three places, so a call that also went to a wrong one is caught. Kind 1 with
    // first value 5 must reach place 1 once, with "4, "t", 5, 8, 9", and leave places 0 and 2 at
    // zero.
    for (int place = 0; place < 3; ++place) {
      EXPECT_EQ(ws_.CountCalls(kWsCallInterface, place), place == c.place ? 1 : 0) << place;
    }
    if (c.place >= 0) {
      EXPECT_EQ(CallArgs(kWsCallInterface, c.place),
                std::vector<std::string>{"4, \"t\", " + std::to_string(c.first) + ", 8, 9"});
    }
  }
  // Without a call interface nothing is reached; the second form says so with 0.
  ws_.SetAnswer(kWsMain, 66, 0);
  HostCallRecord record;
  record.kind = 0;
  record.text = u"t";
  EXPECT_EQ(messenger_->ForwardToHostCallAPI(1, record), 0);
  EXPECT_EQ(messenger_->ForwardToHostCallAPI2(1, u"t", 2, 3, 4), 0);
  ws_.SetAnswer(kWsMain, 66, 1);
  // The host now answers 0 while the second form still returns 1: its result tells that the call
  // interface was there, not what the host said.
  ws_.SetAnswer(kWsCallInterface, 0, 0);
  EXPECT_EQ(messenger_->ForwardToHostCallAPI2(1, u"t", 2, 3, 4), 1);
  EXPECT_EQ(CallArgs(kWsCallInterface, 0).back(), "1, \"t\", 2, 3, 4");
}

TEST_F(ForwardingTest, ValueCallsReachTheWebServiceAndAnEmptyListNever) {
  SignInHere();
  ws_.SetAnswer(kWsMain, 65, 3);
  ws_.SetAnswer(kWsMain, 64, 5);
  EXPECT_EQ(messenger_->WebServiceCall65(u"a", 2), 3);
  EXPECT_EQ(CallArgs(kWsMain, 65), std::vector<std::string>{"\"a\", 2"});
  // Place 64 is set to answer 5, so the 0 must come from the messenger, which turns the empty list
  // away before the host is called.
  EXPECT_EQ(messenger_->WebServiceCall64(u"a", {}, 2), 0);
  EXPECT_EQ(ws_.CountCalls(kWsMain, 64), 0);
  EXPECT_EQ(messenger_->WebServiceCall64(u"a", {u"x", u"y"}, 2), 5);
  EXPECT_EQ(CallArgs(kWsMain, 64), std::vector<std::string>{"\"a\", [x y], 2"});

  webHost_.ws = nullptr;
  EXPECT_EQ(messenger_->WebServiceCall65(u"a", 2), 0);
  EXPECT_EQ(messenger_->WebServiceCall64(u"a", {u"x"}, 2), 0);
}

TEST_F(ForwardingTest, SessionPolicyAndEndToEndPolicyTextReachTheCallInterface) {
  SignInHere();
  messenger_->ReportSessionPolicy(u"", 0);
  EXPECT_EQ(HostCalls(), 0);
  messenger_->ReportSessionPolicy(u"session", 0);
  messenger_->ReportSessionPolicy(u"session", 3);
  // The flag is reversed: policy 0 is reported as 1 and policy 3 as 0. The call with an empty
  // session left no entry.
  EXPECT_EQ(CallArgs(kWsCallInterface, 4), (std::vector<std::string>{"1", "0"}));

  // No first text: nothing at all.
  EXPECT_EQ(messenger_->OnE2EPolicyText(u"", u"policy"), 0);
  EXPECT_EQ(messenger_->HasE2EPolicyText(), 0);
  EXPECT_EQ(ws_.CountCalls(kWsCallInterface, 3), 0);
  messenger_->OnE2EPolicyText(u"x", u"policy");
  messenger_->OnE2EPolicyText(u"x", u"");
  // Here the flag follows the second text: "policy" gives 1 and an empty text gives 0, which also
  // leaves no policy text held.
  EXPECT_EQ(CallArgs(kWsCallInterface, 3), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(messenger_->HasE2EPolicyText(), 0);
}

TEST_F(ForwardingTest, PresenceQueryAnswerClearsOnlyTheJidsItLeftUnanswered) {
  SignInHere();
  const Hux::CStringW a = u"a@kelu.example", b = u"b@kelu.example", c = u"c@kelu.example";
  for (const auto& jid : {a, b, c}) Data().AddOrUpdateBuddy(jid, {}, {}, u"N", {}, 0, 0, {}, {}, 0, 0);
  auto online = [](const Hux::CStringW& jid) {
    qvx_xmpp::BuddyPresenceRecord r;
    r.jid = jid;
    r.resources.push_back({u"KeluChat_pc", u"", 0, u""});
    return r;
  };
  // Everyone online first (an ordinary batch).
  std::vector<Hux::CStringW> dropped;
  messenger_->OnBuddiesPresenceBatch({online(a), online(b), online(c)}, &dropped);
  auto presence = [&](const Hux::CStringW& jid) { return Data().GetBuddy(jid, 1)->GetPresence(); };
  // Taken from a buddy instead of written as a constant; the check after it makes sure that a
  // later change to offline can be seen.
  const int onlineValue = presence(c);
  ASSERT_NE(onlineValue, kPresenceOffline);

  // An answer to no known query changes nothing.
  fui_.calls.clear();
  messenger_->OnBuddiesPresenceBatch2(u"q0", {});
  EXPECT_TRUE(fui_.calls.empty());

  messenger_->TrackPresenceQuery(u"q1", {a, b, c});
  // The query asked for a, b and c and the answer covers a and b, so c is the one left over: it
  // goes offline and is listed after the bar, in the same callback as the updated ones.
  messenger_->OnBuddiesPresenceBatch2(u"q1", {online(a), online(b)});
  EXPECT_EQ(fui_.calls, std::vector<std::string>{"presenceEx a@kelu.example,b@kelu.example | c@kelu.example"});
  EXPECT_EQ(presence(c), kPresenceOffline);
  EXPECT_EQ(presence(a), onlineValue);

  // An answer covering every jid clears none; a request id answers once.
  messenger_->OnBuddiesPresenceBatch({online(c)}, &dropped);
  messenger_->TrackPresenceQuery(u"q2", {a, c});
  // Answered in the reverse of the order asked; the UI line follows the answer, c before a.
  messenger_->OnBuddiesPresenceBatch2(u"q2", {online(c), online(a)});
  EXPECT_EQ(presence(c), onlineValue);
  EXPECT_EQ(fui_.calls.back(), "presenceEx c@kelu.example,a@kelu.example | ");
  fui_.calls.clear();
  // If q2 were still tracked, this empty answer would leave both a and c unanswered and put them
  // offline.
  messenger_->OnBuddiesPresenceBatch2(u"q2", {});
  EXPECT_TRUE(fui_.calls.empty());
}

TEST_F(ForwardingTest, SessionMarksFromTheServerReachTheStoreAndTheUI) {
  SignInHere();
  Connect();
  fui_.calls.clear();
  messenger_->OnSessionMarksFetched(9, 2, {u"s1", u"s2"});
  EXPECT_EQ(messenger_->IsSessionMarked(u"s2"), 1);
  EXPECT_EQ(fui_.calls, std::vector<std::string>{"marks fetched"});

  // A change announced by the server: an empty list does nothing; adds and removals are told apart.
  fui_.calls.clear();
  messenger_->OnSessionMarkRecord({{}, 0});
  messenger_->OnSessionMarkRecord({{u"s3"}, 0});
  // The second field tells a removal (1) from an addition (0). "nope" was not marked, so the UI
  // hears of s1 alone.
  messenger_->OnSessionMarkRecord({{u"s1", u"nope"}, 1});
  EXPECT_EQ(fui_.calls, (std::vector<std::string>{"marks+s3", "marks-s1"}));
  EXPECT_EQ(messenger_->IsSessionMarked(u"s3"), 1);
  EXPECT_EQ(messenger_->IsSessionMarked(u"s1"), 0);

  // The server took a push: the pending mark becomes confirmed and the UI hears it.
  env_.clock.Advance(Hux::TimeDelta::FromSeconds(6));
  ASSERT_EQ(messenger_->AddSessionMarks({u"s4"}), 1);
  EXPECT_EQ(client_->CountOf("AddToStoredList3"), 1);
  // A pushed mark does not count as set until the server's answer names it.
  EXPECT_EQ(messenger_->IsSessionMarked(u"s4"), 0);
  fui_.calls.clear();
  messenger_->OnSessionMarksChanged({u"s4"}, {});
  EXPECT_EQ(fui_.calls, (std::vector<std::string>{"marks+s4"}));
  EXPECT_EQ(messenger_->IsSessionMarked(u"s4"), 1);
}

TEST_F(ForwardingTest, AnAddsAnswerLeavesAPendingRemovalPendingUntilItsOwnAnswer) {
  SignInHere();
  Connect();
  messenger_->OnSessionMarksFetched(0, 1, {u"s1"});
  env_.clock.Advance(Hux::TimeDelta::FromSeconds(6));
  // The add goes out at once; the removal made right after waits behind the push gate.
  ASSERT_EQ(messenger_->AddSessionMarks({u"s5"}), 1);
  // Returns 1 although nothing is sent yet: the removal is accepted and held.
  ASSERT_EQ(messenger_->RemoveSessionMarks({u"s1"}), 1);
  ASSERT_EQ(client_->CountOf("AddToStoredList3"), 1);
  ASSERT_EQ(client_->CountOf("RemoveFromStoredList3"), 0);
  fui_.calls.clear();
  // The answer names s5 alone. Were it taken to settle everything pending, s1 would leave the
  // removal list before its removal had been pushed.
  messenger_->OnSessionMarksChanged({u"s5"}, {});
  EXPECT_EQ(fui_.calls, (std::vector<std::string>{"marks+s5"}));
  // A pending removal mirrors a pending add: the session still counts as marked until the server
  // confirms.
  EXPECT_EQ(messenger_->IsSessionMarked(u"s1"), 1);
  EXPECT_EQ(Data().RemovedSessionMarks(), TextList{u"s1"});
  env_.clock.Advance(Hux::TimeDelta::FromSeconds(6));
  // With the six seconds gone by, the timer pass sends the held removal; no further call from the
  // user is needed.
  messenger_->OnTimer();
  ASSERT_EQ(client_->CountOf("RemoveFromStoredList3"), 1);
  messenger_->OnSessionMarksChanged({}, {u"s1"});
  EXPECT_EQ(fui_.calls.back(), "marks-s1");
  EXPECT_EQ(messenger_->IsSessionMarked(u"s1"), 0);
  EXPECT_EQ(Data().GetSyncStates().marks.state, 1);
}

}  // namespace
}  // namespace messenger_test

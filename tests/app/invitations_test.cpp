/*
 * Drives the application object through incoming and outgoing meeting invitations and compares
 * what it did with short text lines. InvitingApp replaces the application's outward calls with
 * recorders and its state queries with plain fields, while the logic under test stays in the base
 * class. The fixture builds that application around fakes for stored properties, UI and web
 * service, and a test sets fields, makes a call, then reads back the recorded calls, events, sent
 * records or UI lines. Incoming events pass through the recording override into the base class,
 * which either accepts the call itself or tells the UI sink. Outgoing invitations end in
 * SendCallInvitation or in a call counted by the fake web service.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/pt_app_vaz.h"
#include "meetings/invitation_record.h"
#include "app/pending_invitation_record.h"
#include "app/pt_app.h"
#include "chat_transport/legacy_chat_host.h"
#include "chat_transport/buddy_item.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/string_convert.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "platform/testing/fake_meeting_item.h"
#include "qv_webservice/channel_message_record.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "qv_webservice/conf_launch_param.h"
#include "scheduling/invitation_dispatch.h"
#include "scheduling/invitation_notify_record.h"
#include "signin/account_manager.h"
#include "tests/app/listed_data_helper.h"
#include "tests/meetings/conf_instance_mgr_access.h"

namespace invitations_test {
namespace {

// Goes through c_str(), so the result is an independent std::string that stays valid after the
// temporary conversion is gone.
std::string U8(const Hux::CStringW& text) { return Hux::ToUtf8(text).c_str(); }

// The application with the meeting state, the messenger's group and the calls it makes under test control.
class InvitingApp : public CQVPTAppVaz {
 public:
  CQVPTDataHelper* GetPTDataHelper() override { return &helper; }
  int HasUsableAccount() override { return 1; }
  int IsMessengerEnabled() override { return messengerEnabled; }
  // The lookup is exact, including letter case, so a test that changes the spelling of the caller
  // must change the group entry to match.
  int IsInAutoAcceptGroup(const Hux::CStringW& jid) override { return autoAcceptGroup.count(U8(jid)) ? 1 : 0; }
  int GetMeetingState() override { return meetingState; }
  int64_t GetActiveMeetingNumber() override { return activeNumber; }
  MeetingItem* GetActiveMeetingItem() override { return activeItem; }
  // Logs the main text, the message in quotes and the launch value, then gives the answer chosen
  // by the test. The shared calls list keeps the order between accepting, leaving and bringing
  // forward.
  int AcceptCallInvitation(const InvitationNotifyRecord* record, const Hux::CStringW& text, int launchValue) override {
    calls.push_back("accept " + U8(record->mainText) + " '" + U8(text) + "' " + std::to_string(launchValue));
    return acceptAnswer;
  }
  void BringMeetingForward(int64_t number, const Hux::CStringW& reason) override {
    calls.push_back("forward " + std::to_string(number) + " " + U8(reason));
  }
  int LeaveMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) override {
    calls.push_back("leave '" + U8(meetingId) + "' " + U8(reason));
    return 0;
  }
  // Records first and then runs the base class, so the real decision still happens. The line holds
  // the event, second, first and main text, the three values, the sender and the quoted display
  // text; the quotes make an empty display text visible as ''.
  void OnInvitationEvent(int event, const InvitationNotifyRecord& r) override {
    events.push_back(std::to_string(event) + " " + U8(r.secondText) + " " + U8(r.firstText) + " " + U8(r.mainText) +
                     " " + std::to_string(r.firstValue) + " " + std::to_string(r.secondValue) + " " +
                     std::to_string(r.thirdValue) + " " + U8(r.senderJid) + " '" + U8(r.displayText) + "'");
    CQVPTAppVaz::OnInvitationEvent(event, r);
  }
  // Keeps a copy of the record as it stood at the time of sending, then reports the preset reason
  // and answer. Nothing leaves the test.
  int SendCallInvitation(InvitationRecord& record, int& outReason) override {
    sent.push_back(record);
    outReason = sendReason;
    return sendAnswer;
  }

  ListedDataHelper helper{false};
  // The defaults from here on, together with the option word set in NewApp(), let the record from
  // Call() be accepted automatically. A case therefore changes only the condition it is about.
  int messengerEnabled = 1;
  std::set<std::string> autoAcceptGroup{"caller@x"};
  int meetingState = CQVXConfInstanceMgr::kStateNone;
  int64_t activeNumber = 0;
  MeetingItem* activeItem = nullptr;
  int acceptAnswer = CQVPTApp::kMeetingHandedOver;
  int sendAnswer = 1;
  int sendReason = 0;
  std::vector<std::string> calls;
  std::vector<std::string> events;
  std::vector<InvitationRecord> sent;
};

class InvitationsTest : public testing::Test {
 protected:
  static constexpr uint32_t kBit21 = 1u << 21;
  // Option bits are numbered across 32-bit words: bit 42 is bit 42 - 32 = 10 of the second word,
  // so it goes into the second argument of SetOptionWords.
  static constexpr uint32_t kBit42High = 1u << 10;

  // The property store is installed before the application is built, and TearDown removes it only
  // after the application is destroyed, so the application never outlives it.
  void SetUp() override {
    Hux::HostInstallKeluAppPropData(&props);
    NewApp();
  }
  // Gives a test case an application with default state. The old one loses its sink first, because
  // make_unique builds the new application before the assignment destroys the old one, and both
  // would otherwise share the recorder. The recorder is cleared last to drop whatever the setup
  // itself reported.
  void NewApp() {
    if (app) app->SetUISink(nullptr);
    app = std::make_unique<InvitingApp>();
    app->ConfInstanceMgr().Init(app.get(), nullptr, nullptr);
    app->SetUISink(&ui);
    // Bit 21 of the first word is needed for automatic accepting; the table has a case that clears
    // it and gets the UI event instead.
    app->AccountManager().SetOptionWords(kBit21, 0, 0, 0);
    ui.Clear();
  }
  void TearDown() override {
    app->SetUISink(nullptr);
    app.reset();
    Hux::HostInstallKeluAppPropData(nullptr);
  }

  // A call whose caller and sender agree: the sender is the caller plus the resource "/desk".
  // Second value 555 is the number that the cases compare with the active meeting number.
  static InvitationNotifyRecord Call() {
    InvitationNotifyRecord r;
    r.secondText = u"caller@x";
    r.senderJid = u"caller@x/desk";
    r.mainText = u"MID";
    r.secondValue = 555;
    return r;
  }

  hux_test::MemoryAppPropData props;
  hux_test::RecordingUISink ui;
  hux_test::FakeWebService ws;
  std::unique_ptr<InvitingApp> app;
};

// ---- Incoming invitations ----

TEST_F(InvitationsTest, IncomingEventsAreAcceptedOrHandedToTheUser) {
  // The message is expected with its %s places still unfilled, followed by launch value 1.
  const std::string kAccept = "accept MID ' %s accepted your meeting at %s .' 1";
  const std::string kToUI = "OnPTAppItemEvent 9 0 ptr";
  struct Case {
    const char* name;
    int event;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they may
    // change is the application and the record passed in.
    void (*arrange)(InvitingApp&, InvitationNotifyRecord&);
    std::vector<std::string> calls;
    std::vector<std::string> ui;
  };
  auto none = [](InvitingApp&, InvitationNotifyRecord&) {};
  const Case cases[] = {
      {"no meeting: accepted", 9, none, {kAccept}, {}},
      {"caller named in other case and without resource",
       9,
       [](InvitingApp& a, InvitationNotifyRecord& r) {
         // The sender stays caller@x/desk, so this passes only if caller and sender are compared
         // without regard to case and without the resource. The group entry changes too because
         // its lookup here is case-sensitive.
         r.secondText = u"Caller@X";
         a.autoAcceptGroup = {"Caller@X"};
       },
       {kAccept},
       {}},
      {"same meeting running: brought forward only",
       9,
       [](InvitingApp& a, InvitationNotifyRecord&) {
         // 555 equals the record's second value, so the invitation is for the meeting already
         // active: no leave and no second accept may appear.
         a.meetingState = 2;
         a.activeNumber = 555;
       },
       {"forward 555 Auto Accept"},
       {}},
      {"same meeting starting: brought forward only",
       9,
       [](InvitingApp& a, InvitationNotifyRecord&) {
         a.meetingState = 1;
         a.activeNumber = 555;
       },
       {"forward 555 Auto Accept"},
       {}},
      {"another meeting: left, then accepted",
       9,
       [](InvitingApp& a, InvitationNotifyRecord&) {
         // 111 differs from 555, so the active meeting has to be left before the new one is
         // accepted. The expected list also fixes that order.
         a.meetingState = 2;
         a.activeNumber = 111;
       },
       {"leave '' 0", kAccept},
       {}},
      {"busy and the profile refuses leaving",
       9,
       [](InvitingApp& a, InvitationNotifyRecord&) {
         a.meetingState = 2;
         a.activeNumber = 111;
         // Bit 21 stays set so that the refusal comes from the second word alone; with it cleared,
         // the case would pass for the wrong reason.
         a.AccountManager().SetOptionWords(kBit21, kBit42High, 0, 0);
       },
       {},
       {kToUI}},
      {"caller not in the group",
       9,
       [](InvitingApp& a, InvitationNotifyRecord&) { a.autoAcceptGroup.clear(); },
       {},
       {kToUI}},
      {"messenger off", 9, [](InvitingApp& a, InvitationNotifyRecord&) { a.messengerEnabled = 0; }, {}, {kToUI}},
      {"profile bit 21 clear",
       9,
       [](InvitingApp& a, InvitationNotifyRecord&) { a.AccountManager().SetOptionWords(0, 0, 0, 0); },
       {},
       {kToUI}},
      {"invitation names a caller other than its sender",
       9,
       [](InvitingApp&, InvitationNotifyRecord& r) { r.senderJid = u"mallory@x/desk"; },
       {},
       {kToUI}},
      {"no sender known", 9, [](InvitingApp&, InvitationNotifyRecord& r) { r.senderJid.Empty(); }, {}, {kToUI}},
      {"no caller text", 9, [](InvitingApp&, InvitationNotifyRecord& r) { r.secondText.Empty(); }, {}, {kToUI}},
      {"accept fails: the user still sees the call",
       9,
       [](InvitingApp& a, InvitationNotifyRecord&) { a.acceptAnswer = CQVPTApp::kMeetingLaunchFailed; },
       {kAccept},
       {kToUI}},
      {"accepted answer", 10, none, {}, {"OnPTAppItemEvent 10 0 ptr"}},
      {"declined answer", 11, none, {}, {"OnPTAppItemEvent 11 0 ptr"}},
      {"kind 4", 12, none, {}, {"OnPTAppItemEvent 12 0 ptr"}},
      {"unknown event", 42, none, {}, {"OnPTAppItemEvent 42 0 ptr"}},
  };
  for (const Case& c : cases) {
    // The arrange functions alter the application, so each case starts from a new one with empty
    // recorders.
    NewApp();
    InvitationNotifyRecord record = Call();
    c.arrange(*app, record);
    app->OnInvitationEvent(c.event, record);
    EXPECT_EQ(app->calls, c.calls) << c.name;
    EXPECT_EQ(ui.Lines(), c.ui) << c.name;
  }
}

// The record and settings are those of the accepted case in the table above, so the empty call
// list is due to the absent sink alone.
TEST_F(InvitationsTest, NothingHappensWithoutAUISink) {
  app->SetUISink(nullptr);
  app->OnInvitationEvent(kInvitationEventCall, Call());
  EXPECT_TRUE(app->calls.empty()) << "not even an automatic accept";
}

TEST_F(InvitationsTest, ChannelEntriesWithoutAnInvitationObject) {
  // With no invitation object the call handler answers 0 and both notice handlers answer 1, and
  // none of them reports to the UI.
  EXPECT_EQ(app->OnCallInvitation(nullptr, u"caller@x", u"t", u"d"), 0);
  EXPECT_EQ(app->OnInvitationNotice(nullptr, u"caller@x", u"t"), 1);
  EXPECT_EQ(app->OnInvitationNotice2(nullptr, u"caller@x", u"t"), 1);
  EXPECT_TRUE(ui.calls().empty());
}

// A chat message of the legacy chat carrying an invitation record reaches the UI through the web service's
// invitation object and the dispatcher; answers and withdrawals take their own events; any other text, or a
// record of no known kind, dispatches nothing. Every invitation object goes back to the factory.
TEST_F(InvitationsTest, ALegacyChatInvitationTextReachesTheUI) {
  app->SetWebServiceForTesting(&ws);
  // With the group left filled, the invitation would be accepted automatically and the UI event
  // expected below would not appear.
  app->autoAcceptGroup.clear();
  // The dispatcher's sink is held outside the application, so it must be cleared before TearDown
  // destroys the application. The checks in between are EXPECTs, which do not end the test early,
  // so the clearing is reached.
  SetInvitationNotifySink(app.get());
  auto record = [](int type) {
    ChannelMessageRecord r;
    r.id = 5;
    r.meetingNumber = 123456789;
    r.type = type;
    r.text1 = u"caller@x";
    r.text2 = u"guid-1";
    r.text3 = u"Caller";
    r.text4 = u"MID;1";
    // The text contains a semicolon on purpose: it must come back whole as MID;1 after building
    // and parsing.
    r.value = 1 << 14;
    r.sequence = 17;
    Hux::CStringA text;
    r.Build(text);
    return Hux::FromUtf8(text);
  };
  struct Case {
    const char* name;
    Hux::CStringW body;
    int result;
    std::vector<std::string> events;
    std::vector<std::string> ui;
  };
  // Second, first and main text come from text1, text2 and text4; the numbers are the id, the
  // meeting number and 1 << 14 = 16384. Only an invitation adds sender and display text; for
  // answers both are empty, which leaves two blanks before the quotes.
  const std::string kCall = " caller@x guid-1 MID;1 5 123456789 16384";
  // Result 0 is shared by answers and by texts that are not dispatched, so the event list is what
  // tells them apart. Type 0 becomes event 9 with result 1, types 2 and 3 become events 10 and 11,
  // and type 4 becomes event 12 with result 2. Outer blanks are tolerated, but two valid records
  // on two lines are rejected.
  const Case cases[] = {
      {"an invitation", record(0), 1, {"9" + kCall + " caller@x/desk 'Caller'"}, {"OnPTAppItemEvent 9 0 ptr"}},
      {"with blanks around it", u"  " + record(0) + u"\r\n", 1, {"9" + kCall + " caller@x/desk 'Caller'"},
       {"OnPTAppItemEvent 9 0 ptr"}},
      {"accepted", record(2), 0, {"10" + kCall + "  ''"}, {"OnPTAppItemEvent 10 0 ptr"}},
      {"declined", record(3), 0, {"11" + kCall + "  ''"}, {"OnPTAppItemEvent 11 0 ptr"}},
      {"withdrawn", record(4), 2, {"12" + kCall + "  ''"}, {"OnPTAppItemEvent 12 0 ptr"}},
      {"no known kind", record(6), 0, {}, {}},
      {"chat text", u"lunch at 12; room b; c; d; e; f; g; h", 0, {}, {}},
      {"a record not as built", u"x;y;5;123;0;a;b;c;d;0;0;1;", 0, {}, {}},
      {"a record cut short", u";;5;123;0;a;b;c;d;0;", 0, {}, {}},
      {"two lines", record(0) + u"\n" + record(0), 0, {}, {}},
  };
  for (const Case& c : cases) {
    // All cases share one application here, so both recorders are emptied before each text.
    app->events.clear();
    ui.Clear();
    EXPECT_EQ(app->LegacyChatHost()->HandleInvitationText(c.body, u"caller@x/desk", u"Caller"), c.result) << c.name;
    EXPECT_EQ(app->events, c.events) << c.name;
    EXPECT_EQ(ui.Lines(), c.ui) << c.name;
    EXPECT_EQ(ws.invitations().LiveCount(), 0) << c.name;
  }
  ClearInvitationNotifySink();
  // The same text that gave 1 above gives 0 once no sink is set. The event list was already empty
  // after the last case, so anything in it would come from this call.
  EXPECT_EQ(app->LegacyChatHost()->HandleInvitationText(record(0), u"caller@x/desk", u"Caller"), 0);
  EXPECT_TRUE(app->events.empty());
}

// ---- Pending invitation record ----

std::string Describe(const PendingInvitationRecord& r) {
  // Prints the kind and then texts 1 to 4, so "0||||" is an empty record.
  return std::to_string(r.kind) + "|" + U8(r.text1) + "|" + U8(r.text2) + "|" + U8(r.text3) + "|" + U8(r.text4);
}

TEST_F(InvitationsTest, PendingRecordLifecycle) {
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "0||||");
  EXPECT_EQ(app->SetPendingMessengerJID(u"j@x"), 0) << "no text 2 yet";
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "0||||");

  // A first record starts the channel; a second with text 2 continues it (the start is deferred).
  EXPECT_EQ(app->SendInvitationTexts1(u"A", u"B", u"C"), 1);
  // The first argument lands in text 2 and the second in text 1, hence B before A.
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "0|B|A|C|");
  EXPECT_EQ(app->SetPendingMessengerJID(u"j@x"), 0) << "text 3 already set";
  // This variant puts its third argument into text 4 and leaves text 3 empty. That is what allows
  // the messenger JID to be set next, since it needs a filled text 2 and an empty text 3.
  EXPECT_EQ(app->SendInvitationTexts2(u"A2", u"B2", u"D"), 0);
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "0|B2|A2||D");

  EXPECT_EQ(app->SetPendingMessengerJID(u"j@x"), 1);
  // Setting the JID fills text 3 and turns the kind to 16, leaving the other texts alone. Text 3
  // is now taken, so a further JID is refused.
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "16|B2|A2|j@x|D");
  EXPECT_EQ(app->SetPendingMessengerJID(u"k@x"), 0) << "only once";

  PendingInvitationRecord marked;
  marked.kind = PendingInvitationRecord::kKindPendingMessengerJid;
  marked.text1 = u"X";
  marked.text2 = u"Y";
  EXPECT_EQ(app->SendInvitation(marked), 0);
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "16|B2|A2|j@x|D") << "a kind-16 record changes nothing";

  // After a kind-16 record, a new one with text 2 still continues.
  EXPECT_EQ(app->SendInvitationTexts1(u"A3", u"B3", u""), 0);
  // The record is replaced as a whole: kind 16, the JID and text 4 are gone rather than merged
  // with the new texts.
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "0|B3|A3||");

  // An empty record, or one of another kind, stops the channel and replaces the record.
  EXPECT_EQ(app->SendInvitationDefault(), 1);
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "0||||");
  PendingInvitationRecord other;
  other.kind = 3;
  other.text1 = u"B";
  other.text2 = u"A";
  EXPECT_EQ(app->SendInvitation(other), 1);
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "3|B|A||");
  // Text 2 is set, yet the answer is 1, unlike the calls above that followed a record of kind 0 or
  // 16 with text 2.
  EXPECT_EQ(app->SendInvitationTexts1(u"A", u"", u""), 1);
  EXPECT_EQ(Describe(app->GetPendingInvitation()), "0||A||");
}

TEST_F(InvitationsTest, ReportedTextsAndNotices) {
  EXPECT_EQ(app->ReportInvitationText(7, u""), 0);
  EXPECT_EQ(app->ReportInvitationText(7, u"not;a;record"), 0);
  EXPECT_EQ(app->SendMessengerNotice(1, u"a", u"b", u"c"), 0);
}

// ---- Invitations sent from the running meeting ----

std::string Describe(const InvitationRecord& r) {
  // Leaves out the password and the single-invitee flag; tests that care about those check the
  // fields directly.
  return std::to_string(r.meetingNumber) + "|" + U8(r.meetingId) + "|" + std::to_string(r.optionWord) + "|" +
         std::to_string(r.itemValue) + "|" + U8(r.firstCallee) + "|" + U8(r.secondCallee) + "|" + U8(r.inviterName) +
         "|" + U8(r.joinUrl);
}

// Satisfies one condition after another, so each answer shows which check comes first. The empty
// list gives 6 while the active item is still absent, which on its own gives 1, so the list is
// checked before the item.
TEST_F(InvitationsTest, InvitationToBuddiesPreconditions) {
  EXPECT_EQ(app->SendInvitationToBuddies({u"a@x"}, u"Me"), 1) << "no web service";
  app->AttachWebService(&ws);
  EXPECT_EQ(app->SendInvitationToBuddies({}, u"Me"), 6);
  EXPECT_EQ(app->SendInvitationToBuddies({u"a@x"}, u"Me"), 1) << "no active meeting item";
  hux_test::FakeMeetingItem item;
  app->activeItem = &item;
  EXPECT_EQ(app->SendInvitationToBuddies({u"a@x"}, u"Me"), 6) << "no meeting running";
  app->meetingState = CQVXConfInstanceMgr::kStateStarting;
  EXPECT_EQ(app->SendInvitationToBuddies({u"a@x"}, u"Me"), 6) << "a meeting still starting takes no invitations";
  EXPECT_TRUE(app->sent.empty());
}

TEST_F(InvitationsTest, InvitationToBuddiesSendsOneRecordPerJid) {
  app->AttachWebService(&ws);
  hux_test::FakeMeetingItem item;
  // Item 26 is expected back as the join URL and item 97 as the item value 42; the meeting number
  // 777 comes from the application instead.
  item.Set(26, u"https://j/777").Set(97, int64_t{42});
  app->activeItem = &item;
  app->activeNumber = 777;
  app->meetingState = CQVXConfInstanceMgr::kStateInMeeting;
  // Each send now answers 0, yet both records must still go out and the overall result stays 0.
  app->sendAnswer = 0;
  EXPECT_EQ(app->SendInvitationToBuddies({u"a@x", u"b@x"}, u"Me"), 0) << "whatever each channel answered";
  // An ASSERT, because the lines below index into the list and must not run when it is shorter.
  ASSERT_EQ(app->sent.size(), 2u);
  EXPECT_EQ(Describe(app->sent[0]), "777||6|42||a@x|Me|https://j/777");
  EXPECT_EQ(Describe(app->sent[1]), "777||6|42||b@x|Me|https://j/777");
}

TEST_F(InvitationsTest, InvitationByIMSkipsJidsWithoutABuddy) {
  app->AttachWebService(&ws);
  app->helper.Add(u"a@x", u"Ann");
  app->helper.Add(u"b@x", u"Bob");
  EXPECT_EQ(app->SendMeetingInvitationByIM({u"a@x"}, {}, u"MID", 9, u"Me", u"pw"), 6) << "no meeting running";
  // This path follows the state held by the instance manager, not the meetingState field, which
  // keeps its default throughout the test.
  app->ConfInstanceMgr().SetExternalConfState(CQVXConfInstanceMgr::kStateStarting);
  EXPECT_EQ(app->SendMeetingInvitationByIM({u"a@x"}, {}, u"MID", 9, u"Me", u"pw"), 6) << "still starting";
  EXPECT_TRUE(app->sent.empty());
  app->ConfInstanceMgr().SetExternalConfState(CQVXConfInstanceMgr::kStateInMeeting);
  // nobody@x was not added to the helper, so it is passed over without turning the result into an
  // error. Here the JID goes into the first callee field, whereas the buddies path fills the
  // second.
  EXPECT_EQ(app->SendMeetingInvitationByIM({u"a@x", u"nobody@x", u"b@x"}, {}, u"MID", 9, u"Me", u"pw"), 0);
  ASSERT_EQ(app->sent.size(), 2u);
  EXPECT_EQ(Describe(app->sent[0]), "9|MID|6|0|a@x||Me|");
  EXPECT_EQ(Describe(app->sent[1]), "9|MID|6|0|b@x||Me|");
  EXPECT_EQ(U8(app->sent[0].password), "pw");
}

TEST_F(InvitationsTest, EmailAddressesGoAsOneJoinedRequest) {
  app->AttachWebService(&ws);
  app->ConfInstanceMgr().SetExternalConfState(CQVXConfInstanceMgr::kStateInMeeting);
  EXPECT_EQ(app->SendMeetingInvitationByIM({}, {u"a@y", u"b@y"}, u"MID", 9, u"Me", u"pw"), 0);
  // Two addresses must make one request, joined as a@y;b@y, not one request each.
  ASSERT_EQ(ws.CountCalls(hux_test::kWsMain, 43), 1);
  EXPECT_NE(ws.CallsTo(hux_test::kWsMain, 43)[0].args.find("a@y;b@y"), std::string::npos);

  Hux::CStringW listText;
  int reason = 0;
  ws.SetAnswer(hux_test::kWsMain, 43, 0);
  EXPECT_EQ(app->SendEmailInvitations({u"a@y"}, u"MID", listText, reason), 0);
  EXPECT_EQ(reason, 1) << "refused by the web service";
  // Reset so that the 1 expected next can only have been written by the following call.
  reason = 0;
  EXPECT_EQ(app->SendWebInvitation(u"", u"a@y", reason), 0);
  EXPECT_EQ(reason, 1) << "no meeting id";
}

}  // namespace

namespace {

// Every record of one call carries the single-invitee flag: 1 while the meeting process launched to start that
// meeting has been asked for at most one invitee, else 0 (a second call, two at once, a joined meeting, an
// unknown id).
TEST_F(InvitationsTest, SingleInviteeFlagFollowsTheStartCounter) {
  // Supplies the matching delete for the launch parameters that addProcess makes with new.
  ws.SetConfLaunchParamFactory(nullptr, [](ConfLaunchParam* params) { delete params; });
  app->AttachWebService(&ws);
  app->helper.Add(u"a@x", u"Ann");
  app->helper.Add(u"b@x", u"Bob");
  // Places a hand-made instance in the manager through the test access, with just the action type
  // and meeting id that the flag depends on.
  auto addProcess = [&](int action, const char16_t* meetingId) {
    auto* params = new ConfLaunchParam();
    params->SetActionType(action);
    auto item = std::make_unique<QV_webservice::LaunchMeetingItem>();
    item->SetMeetingId(meetingId);
    params->SetMeetingItem(std::move(item));
    ConfInstanceMgrTestAccess::Add(app->ConfInstanceMgr(), std::make_unique<CQVXConfInstance>(params));
  };
  // Each id has its own instance, so the invitations counted for STARTED do not affect the result
  // for PAIR.
  addProcess(CQVXConfInstance::kActionStart, u"STARTED");
  addProcess(CQVXConfInstance::kActionJoin, u"JOINED");
  addProcess(CQVXConfInstance::kActionStart, u"PAIR");
  app->ConfInstanceMgr().SetExternalConfState(CQVXConfInstanceMgr::kStateInMeeting);
  struct Case {
    const char* name;
    std::vector<Hux::CStringW> jids;
    const char16_t* meetingId;
    std::string flags;
  };
  // The order matters, as the application is kept between cases: the second gets 0 only because
  // the first already used up STARTED's single invitee. For PAIR both invitees count before the
  // records are made, giving "00" and not "10".
  const Case cases[] = {
      {"first invitee of a started meeting", {u"a@x"}, u"STARTED", "1"},
      {"the next call", {u"b@x"}, u"STARTED", "0"},
      {"two at once", {u"a@x", u"b@x"}, u"PAIR", "00"},
      {"a joined meeting", {u"a@x"}, u"JOINED", "0"},
      {"no process for the id", {u"a@x"}, u"OTHER", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->sent.clear();
    EXPECT_EQ(app->SendMeetingInvitationByIM(c.jids, {}, c.meetingId, 9, u"Me", u"pw"), 0);
    // One digit per sent record, so a single comparison checks both how many were sent and the
    // flag in each.
    std::string flags;
    for (const InvitationRecord& record : app->sent) flags += std::to_string(record.singleInvitee);
    EXPECT_EQ(flags, c.flags);
  }
}

}  // namespace
}  // namespace invitations_test

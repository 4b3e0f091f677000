/*
 * Checks which consumer each callback of CQVPTWebServiceSink reaches, with which arguments and in
 * which order. RoutingTable pairs a lambda that makes one callback with the lines expected from
 * the application, the meeting manager and the UI. One test runs the table with all consumers
 * present, and another runs it without the meeting manager and UI sink, then without an
 * application. The remaining tests cover callbacks that check their input first and chains in
 * which a consumer can take a result and end the round.
 */
#include "signin/web_service_sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing/fake_login_profile.h"
#include "tests/signin/sink_test_app.h"

namespace {

using sink_test::Value;
using Lines = std::vector<std::string>;

// The slot number only labels failures; nothing looks a callback up by it. Two empty lists are an
// expectation too: that callback must reach nobody.
struct RouteCase {
  int slot;
  std::function<void(CQVPTWebServiceSink&)> feed;
  Lines consumer;  // application or meeting-manager calls
  Lines ui;        // UI calls
};

// Its address serves as an arbitrary non-null pointer, which the log writes as ptr.
int g_object = 0;
// Points to an int even where it is cast to MeetingItem* below, so the code under test may pass it
// on but must not read through it.
void* const kPtr = &g_object;
const std::vector<TenStringRecord> kList(1);

// The lambdas run after this function has returned, so the objects whose addresses they pass are
// static or at file level. The local item pointer is captured by value instead.
std::vector<RouteCase> RoutingTable() {
  // The first text is filled because the ApplyServerConfig line shows it, which proves that this
  // record arrived and not just some record.
  static TenStringRecord config = [] {
    TenStringRecord r;
    r.texts[0] = u"xmpp.example";
    return r;
  }();
  static hux_test::FakeLoginProfile profile;
  static WideTextPair pair;
  // The entries may be null because the log shows the array as ptr together with its count, 2.
  static MeetingItem* items[2] = {nullptr, nullptr};
  auto* item = static_cast<MeetingItem*>(kPtr);
  using S = CQVPTWebServiceSink;
  // Different numbers within a call reveal swapped or dropped arguments. Slot 17 gets 1, 2, 3, 4
  // and must pass on 1, 3, 2, while slot 18 passes on 1, 3, 4, 2. Slot 28 joins two 32-bit halves,
  // low half first: 1 + 2 * 4294967296 = 8589934593. Slot 51 drops its first argument and adds a 1
  // at the end. Slots 30 and 32 list their whole chain, because with the default answers nobody
  // takes the result.
  return {
      {0, [](S& s) { s.OnSSODomainListResult(u"r", 0, nullptr); }, {}, {}},
      {2, [](S& s) { s.OnTokenRefreshRequest(); }, {"ScheduleTokenRefresh 1"}, {}},
      {3, [](S& s) { s.OnServerConfigChanged(0, &config); }, {"ApplyServerConfig \"xmpp.example\""}, {}},
      {4, [](S& s) { s.PostUIEvent38(1, 5); }, {}, {"OnPTAppEvent 38 5"}},
      {5, [](S& s) { s.PostUIEvent39(1, 6); }, {}, {"OnPTAppEvent 39 6"}},
      {6, [](S& s) { s.PostUIEvent40(1, 7); }, {}, {"OnPTAppEvent 40 7"}},
      {7, [](S& s) { s.PostUIEvent41(1, 8); }, {}, {"OnPTAppEvent 41 8"}},
      {9, [](S& s) { s.Op9(1, 2); }, {}, {}},
      {10, [](S& s) { s.OnMeetingListResult(9, 3, items, 2); }, {"mgr.OnMeetingListResult 3 ptr 2"}, {}},
      {11, [](S& s) { s.OnMeetingHistoryResult(9, 3, kPtr, 4); }, {"mgr.OnMeetingHistoryResult 3 ptr 4"}, {}},
      {12, [](S& s) { s.OnDeleteMeetingHistoryResult(5, 6); }, {"mgr.OnDeleteMeetingHistoryResult 5 6"}, {}},
      {13, [](S& s) { s.OnUpdateMeetingHistoryResult(5, 1); }, {"mgr.OnUpdateMeetingHistoryResult 5 1"}, {}},
      {15, [](S& s) { s.PostUIEvent2(1, 7, 3); }, {}, {"OnPTAppEvent 2 7"}},
      {16, [](S& s) { s.OnScheduleMeetingResult(u"r1", 3, kPtr); }, {"mgr.OnScheduleMeetingResult \"r1\" 3 ptr"}, {}},
      {17, [](S& s) { s.RelayToAppStub(1, 2, 3, 4); }, {"ReturnTrueThreeArgs 1 3 2"}, {}},
      {18, [](S& s) { s.RelayToAppStub2(1, 2, 3, 4); }, {"ReturnTrueFourArgs 1 3 4 2"}, {}},
      {19, [](S& s) { s.Op19(1, 2, 3, 4, 5); }, {}, {}},
      {20,
       [item](S& s) { s.OnMeetingRequestError(u"r", 4, item); },
       {"OnLocalShareWebResult2 \"r\" 4 ptr", "mgr.OnMeetingRequestError \"r\" 4 ptr"},
       {}},
      {21, [](S& s) { s.Op21(1, 2, 3, 4); }, {}, {}},
      {22, [](S& s) { s.Op22(1, 2, 3); }, {}, {}},
      {23, [](S& s) { s.Op23(1, 2, 3); }, {}, {}},
      {24, [](S& s) { s.Op24(1, 2, 3); }, {}, {}},
      {25, [](S& s) { s.OnEditMeetingResult(u"r2", 0, kPtr); }, {"mgr.OnEditMeetingResult \"r2\" 0 ptr"}, {}},
      {26, [](S& s) { s.Op26(1, 2); }, {}, {}},
      {27, [](S& s) { s.OnUserInfoResult(1, 0, &profile); }, {"OnUserProfilePushed ptr"}, {}},
      {28,
       [](S& s) { s.OnDeleteMeetingResult(u"r", 0, 1u, 2u); },
       {"mgr.OnDeleteMeetingResult \"r\" 0 8589934593"},
       {}},
      {29, [](S& s) { s.OnNotificationResult(1, 2, 3); }, {"PassToNotificationMgr17 1 2 3"}, {}},
      {30,
       [](S& s) { s.OnDownloadResult(u"u", u"p", 0); },
       {"OutlookPluginOnDownloadDone \"u\" \"p\" 0", "LyncPluginOnDownloadDone \"u\" \"p\" 0",
        "MessengerOnDownloadDone \"u\" \"p\" 0", "IsMyAvatarDownloadURL \"u\"", "OnWebImageDownloaded \"u\" \"p\" 0",
        "NotifyUIDownloadDone \"u\" \"p\" 0"},
       {}},
      {31, [](S& s) { s.Op31(1, 2); }, {}, {}},
      {32,
       [](S& s) { s.OnVersionInfoResult(u"r", u"5.1", u"n", u"c", 1); },
       {"OutlookPluginOnVersionInfo \"r\" \"5.1\" \"n\" \"c\" 1", "LyncPluginOnVersionInfo \"r\" \"5.1\" \"n\" \"c\" 1",
        "NotifyUIVersionInfo \"r\" \"5.1\" \"n\" \"c\" 1"},
       {}},
      {33, [](S& s) { s.Op33(1, 2); }, {}, {}},
      {34, [](S& s) { s.OnQuitRequest(u"r", 5); }, {"OnActionUploadResult \"r\""}, {}},
      {35, [](S& s) { s.Op35(1, 2, 3); }, {}, {}},
      {36, [](S& s) { s.OnRequestAnswered(u"r", 5); }, {"OnPendingRequestResult \"r\" 5"}, {}},
      {37, [](S& s) { s.OnPingListResult(u"r", 1, u"t"); }, {"OnPingListFetched \"r\" 1 \"t\""}, {}},
      {38, [](S& s) { s.OnConfInstanceEvent(); }, {"OnUpgradeRequired"}, {}},
      {39, [](S& s) { s.OnNotificationQueryResult(u"r", 1, u"t"); }, {"PassToNotificationMgrText \"r\" 1 \"t\""}, {}},
      {40, [](S& s) { s.Op40(1, 2, 3); }, {}, {}},
      {41,
       [](S& s) { s.OnNewerVersionNotice(u"r", 1, u"9.1", 4, 5, 6, 7, 8, 9); },
       {"OnNewerVersionNotice \"r\" 1 \"9.1\" 4"},
       {}},
      {42, [](S& s) { s.QueryUISink21(u"proxy", 8080, u"d"); }, {}, {"PromptProxyAuth \"proxy\" 8080 \"d\""}},
      {43,
       [](S& s) { s.OnContactsResult(u"r", 2, 3, u"+1", u"555", 6, 7); },
       {"OnRegisterPhoneResult \"r\" 2 3 \"+1\" \"555\""},
       {}},
      {44, [](S& s) { s.OnVerifyPhoneCodeResult(u"r", 2); }, {"OnVerifyPhoneCodeResult \"r\" 2"}, {}},
      {45, [](S& s) { s.OnUnregisterPhoneResult(u"r", 2, 3, 4); }, {"OnUnregisterPhoneResult \"r\" 2"}, {}},
      {46, [](S& s) { s.OnMatchPhoneContactsResult(u"r", 2, &kList); }, {"OnMatchPhoneContactsResult \"r\" 2 ptr"}, {}},
      {47, [](S& s) { s.OnMessengerSessionResult(u"r", 0, u"t"); }, {"OnMessengerSessionResult \"r\" 0 \"t\""}, {}},
      {48, [](S& s) { s.Op48(1, 2, 3, 4, 5); }, {}, {}},
      {49, [](S& s) { s.RelayMessengerResult(u"r", 2, &kList); }, {"PassSinkResult49ToMessenger \"r\" 2 ptr"}, {}},
      {50, [](S& s) { s.RelayMessengerResult50(kPtr, 2, 3); }, {"PassSinkResult50ToMessenger ptr 2 3"}, {}},
      {51, [](S& s) { s.OnUpdateMeetingResult(9, 3, kPtr); }, {"mgr.OnPMIMeetingResult 3 ptr 1"}, {}},
      {52, [](S& s) { s.OnUserOptionsResult(1, 2, 3, 4); }, {"InitAccountManagerValues 1 2 3 4"}, {}},
      {53,
       [](S& s) { s.OnUploadAvatarResult(u"r", u"f", 0, &profile); },
       {"OnUploadPictureResult \"r\" \"f\" 0 ptr"},
       {}},
      {54, [](S& s) { s.OnUpdateProfileResult(u"r", 0, &profile); }, {"OnProfileUpdated \"r\" 0 ptr"}, {}},
      {55, [](S& s) { s.OnFetchProfileResult(9, 0, &profile); }, {"OnFetchProfileResult 9 0 ptr"}, {}},
      {56, [](S& s) { s.OnAccountKeyResult(u"id", 0, u"t"); }, {"SetAccountText \"id\" 0 \"t\""}, {}},
      {57, [](S& s) { s.OnUserNameResult(0, u"a", u"b"); }, {"OnAccountTextResult 0 \"a\" \"b\""}, {}},
      {58, [](S& s) { s.Op58(1, 2); }, {}, {}},
      {59, [](S& s) { s.Op59(1, 2, 3, 4); }, {}, {}},
      {60,
       [](S& s) { s.OnLocalShareResult(u"r", 2, u"a", u"b", u"c"); },
       {"OnLocalShareWebResult \"r\" 2 \"a\" \"b\" \"c\""},
       {}},
      {61, [](S& s) { s.RelayToUISink3(1, 6); }, {}, {"OnWebServiceNotice 6"}},
      {62, [](S& s) { s.Op62(1, 2); }, {}, {}},
      {63, [](S& s) { s.Op63(1, 2); }, {}, {}},
      {64, [](S& s) { s.OnMeetingURLResult(u"r", u"t"); }, {"mgr.OnMeetingURLResult \"r\" \"t\""}, {}},
      {65, [](S& s) { s.Op65(1, 2); }, {}, {}},
      {66, [](S& s) { s.Op66(1, 2, 3); }, {}, {}},
      {67, [](S& s) { s.OnPendingRequestResult(u"r", 2, 3); }, {"OnPendingRequestResult22 \"r\" 2 3"}, {}},
      {68, [](S& s) { s.OnCredentialUpdateResult(1, 0, 2, u"t"); }, {"OnAccountSettingResult 1 0 2 \"t\""}, {}},
      {69, [](S& s) { s.RelayToUISink23(1, 2); }, {"NotifyUISink23 1 2"}, {}},
      {70, [](S& s) { s.OnMessengerWebResult(u"a", 2, u"b"); }, {"PassSinkResult70ToMessenger \"a\" 2 \"b\""}, {}},
      {71, [](S& s) { s.OnOutlookPluginWebResult(1, 2, 3); }, {"ForwardToOutlookPlugin9 1 2 3"}, {}},
      {72, [](S& s) { s.Op72(1, 2, 3); }, {}, {}},
      {73, [](S& s) { s.OnMetricsUploadResult(u"r", 4); }, {"OnMetricsUploadResult \"r\" 4"}, {}},
      {74, [](S& s) { s.RelayToUISink27(1, 2, 3); }, {"NotifyUISink27 1 2 3"}, {}},
      {75, [](S& s) { s.OnMessengerWebResult75(u"a", 2, 3); }, {"PassSinkResult75ToMessenger \"a\" 2 3"}, {}},
      {76, [](S& s) { s.OnMessengerWebResult76(u"a", 2, u"b"); }, {"PassSinkResult76ToMessenger \"a\" 2 \"b\""}, {}},
      {77, [](S& s) { s.OnMessengerWebResult77(u"a", 2, u"b"); }, {"PassSinkResult77ToMessenger \"a\" 2 \"b\""}, {}},
      {78,
       [](S& s) { s.OnMessengerWebResult78(u"a", 2, u"b", u"c"); },
       {"PassSinkResult78ToMessenger \"a\" 2 \"b\" \"c\""},
       {}},
      {79, [](S& s) { s.OnMessengerWebResult79(u"a", 2, nullptr); }, {"PassSinkResult79ToMessenger \"a\" 2 null"}, {}},
      {80, [](S& s) { s.OnMessengerWebResult80(u"a", 2, nullptr); }, {"PassSinkResult80ToMessenger \"a\" 2 null"}, {}},
      {81, [](S& s) { s.OnStickerWebResult(u"t", 1, 2); }, {"OnStickerWebResult \"t\" 1 2"}, {}},
      {82, [](S& s) { s.OnMessengerWebResult82(1, 2, 3); }, {"PassSinkResult82ToMessenger 1 2 3"}, {}},
      {83, [](S& s) { s.OnServerStringResult(1, 0, &pair); }, {"OnServerTextResult 1 0 ptr"}, {}},
      {84, [](S& s) { s.OnConfStatusResult(2); }, {"OnConfServerResult 2"}, {}},
      {85, [](S& s) { s.Op85(1); }, {}, {}},
      {86, [](S& s) { s.Op86(1, 2, 3, 4); }, {}, {}},
  };
}

class WebServiceSinkTest : public testing::Test, public sink_test::SinkFixture {
 protected:
  CQVPTWebServiceSink sink_;
};

TEST_F(WebServiceSinkTest, EverySlotReachesItsConsumer) {
  // One sink and one application serve all rows, so both logs have to be taken after each row or
  // its lines would show up in the next.
  for (const RouteCase& c : RoutingTable()) {
    c.feed(sink_);
    EXPECT_EQ(TakeLog(), c.consumer) << "slot " << c.slot;
    EXPECT_EQ(TakeUI(), c.ui) << "slot " << c.slot;
  }
}

TEST_F(WebServiceSinkTest, WithoutConsumersNothingIsReachedAndNothingBreaks) {
  // No meeting manager and no UI sink: the manager and UI relays drop their results.
  app->hasMeetingMgr = false;
  // Also unhooks the recorder from the application, so TakeUI must stay empty for all rows,
  // including those that expect a UI call.
  app->SetUISink(nullptr);
  for (const RouteCase& c : RoutingTable()) {
    c.feed(sink_);
    Lines log = TakeLog();
    // Picks the rows whose first expected line is a manager call; asking for emptiness first keeps
    // front() valid. Other application calls may still be logged, so the check is that the log
    // does not end in a manager call.
    if (!c.consumer.empty() && c.consumer.front().rfind("mgr.", 0) == 0) {
      EXPECT_TRUE(log.empty() || log.back().rfind("mgr.", 0) != 0) << "slot " << c.slot;
    }
    EXPECT_TRUE(TakeUI().empty()) << "slot " << c.slot;
  }
  // With no UI sink to ask, the query answers 0.
  EXPECT_EQ(sink_.QueryUISink21(u"proxy", 1, u"d"), 0);
  // No application at all.
  app.reset();
  // There is no log left to compare with, so the rows only have to run through without an
  // application.
  for (const RouteCase& c : RoutingTable()) c.feed(sink_);
  // The preset text shows that both outputs are left as they were when there is no application to
  // fill them.
  Hux::CStringW guid = u"kept", host = u"kept";
  sink_.GetClientStrings(guid, host);
  EXPECT_EQ(guid, Hux::CStringW(u"kept"));
  EXPECT_EQ(host, Hux::CStringW(u"kept"));
  EXPECT_TRUE(ui.calls().empty());
}

TEST_F(WebServiceSinkTest, GuardedSlots) {
  TenStringRecord config;
  // Each call breaks one condition: a status other than 0 with a record, then status 0 without
  // one. Neither may reach the application.
  sink_.OnServerConfigChanged(1, &config);
  sink_.OnServerConfigChanged(0, nullptr);
  hux_test::FakeLoginProfile profile;
  // The second argument is the one that must be 0; the routing table passes 1 as the first and is
  // still served.
  sink_.OnUserInfoResult(0, 1, &profile);
  sink_.OnUserInfoResult(0, 0, nullptr);
  EXPECT_TRUE(TakeLog().empty());

  Hux::CStringW guid, host;
  // With an application present, both outputs are filled.
  sink_.GetClientStrings(guid, host);
  EXPECT_EQ(guid, Hux::CStringW(u"guid-1"));
  EXPECT_EQ(host, Hux::CStringW(u"host-1"));

  // The UI's answer has to come back to the caller unchanged.
  ui.SetAnswer("PromptProxyAuth", 77);
  EXPECT_EQ(sink_.QueryUISink21(u"proxy", 1, u"d"), 77);
}

TEST_F(WebServiceSinkTest, MeetingRequestErrorTakenByLocalShareReturnsTheItem) {
  hux_test::FakeWebService ws;
  app->webService = &ws;
  // Makes the local share take the error. In the routing table it declines, and the meeting
  // manager is asked next; here the manager must not be called.
  app->localShareAnswer = 1;
  auto* item = static_cast<MeetingItem*>(kPtr);
  sink_.OnMeetingRequestError(u"r", 4, item);
  EXPECT_EQ(TakeLog(), (Lines{"OnLocalShareWebResult2 \"r\" 4 ptr"}));
  // As the manager never gets the item, it goes back through the web service, which shows as one
  // call.
  EXPECT_EQ(ws.CountCalls(1, 1), 1);
  // Without an item nothing goes back.
  sink_.OnMeetingRequestError(u"r", 4, nullptr);
  // The count covers both callbacks, so staying at 1 means that the null item caused no further
  // call.
  EXPECT_EQ(ws.CountCalls(1, 1), 1);
  // ws is a local and is destroyed before the fixture's application, which must not keep its
  // address.
  app->webService = nullptr;
}

TEST_F(WebServiceSinkTest, DownloadAndVersionChainsStopAtTheFirstTaker) {
  struct Case {
    const char* name;
    // A pointer to member lets each row name the answer it switches on, so one loop serves all
    // consumers.
    int sink_test::RecordingApp::*answer;
    Lines tail;  // the last calls of the chain
  };
  // The own-avatar answer does not end the chain: it adds OnMyAvatarDownloaded, and the web image
  // and UI steps still follow. The other four stop at the consumer that takes the result, so a web
  // image taker keeps the UI from being told.
  const std::vector<Case> cases = {
      {"outlook", &sink_test::RecordingApp::outlookDownloadAnswer, {"OutlookPluginOnDownloadDone \"u\" \"p\" 2"}},
      {"lync", &sink_test::RecordingApp::lyncDownloadAnswer, {"LyncPluginOnDownloadDone \"u\" \"p\" 2"}},
      {"messenger", &sink_test::RecordingApp::messengerDownloadAnswer, {"MessengerOnDownloadDone \"u\" \"p\" 2"}},
      {"own avatar",
       &sink_test::RecordingApp::avatarUrlAnswer,
       {"IsMyAvatarDownloadURL \"u\"", "OnMyAvatarDownloaded \"u\" \"p\" 2", "OnWebImageDownloaded \"u\" \"p\" 2",
        "NotifyUIDownloadDone \"u\" \"p\" 2"}},
      {"web image",
       &sink_test::RecordingApp::webImageAnswer,
       {"IsMyAvatarDownloadURL \"u\"", "OnWebImageDownloaded \"u\" \"p\" 2"}},
  };
  // Each row switches its answer on and clears it at the end, so that just one consumer takes the
  // result at a time.
  for (const Case& c : cases) {
    (*app).*(c.answer) = 1;
    sink_.OnDownloadResult(u"u", u"p", 2);
    Lines log = TakeLog();
    // Has to stop the test on failure, because the iterator arithmetic below would otherwise start
    // before the beginning of the log.
    ASSERT_GE(log.size(), c.tail.size()) << c.name;
    // The tail is compared with the very end of the log, so a call made after the taker would show
    // up as a difference.
    EXPECT_EQ(Lines(log.end() - static_cast<long>(c.tail.size()), log.end()), c.tail) << c.name;
    (*app).*(c.answer) = 0;
  }

  // The Outlook step comes first, so taking the result there leaves one line in the log.
  app->outlookVersionAnswer = 1;
  sink_.OnVersionInfoResult(u"r", u"v", u"n", u"c", 0);
  EXPECT_EQ(TakeLog().size(), 1u);
  // Must be cleared first, or the chain would stop at Outlook again. With only Lync taking the
  // result there are two lines, Outlook's refusal and Lync's, and the UI step is not reached.
  app->outlookVersionAnswer = 0;
  app->lyncVersionAnswer = 1;
  sink_.OnVersionInfoResult(u"r", u"v", u"n", u"c", 0);
  EXPECT_EQ(TakeLog().size(), 2u);
}

}  // namespace

/*
 * Runs three parts of the application against in-memory doubles: the keeper that holds the
 * presence at do-not-disturb, the requests and pushes that pass through the web service, and the
 * download of meeting images and video backgrounds. The keeper is driven alone, with a fake clock.
 * The other two share a fixture in which a CQVPTApp works between a fake web service, whose
 * pending requests a test completes by hand, and a recording UI sink. After completing a request
 * the tests run the loop before they look at the sink; a push takes effect within its own call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/dnd_presence_keeper.h"
#include "app/pt_app.h"
#include "hux/file.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "kelu_data/meeting_image_data.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_login_profile.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_data_dir.h"
#include "qv_webservice/crypto_service.h"
#include "signin/account_manager.h"
#include "signin/push_crypto_service.h"

namespace {

using Hux::TimeDelta;

// ---- Do-not-disturb presence ----

class FakePresenceHost : public DndPresenceKeeper::Host {
 public:
  int GetPresence() override { return presence; }
  // Counts only the keeper's changes. A test that plays the user writes the presence field
  // directly, so the keeper hears of it only at its next check.
  void SetPresence(int p) override {
    presence = p;
    ++changes;
  }
  // The entry check asks this whenever its gate is open, so the count shows how often that check
  // has run.
  int IsInDndPeriod() override {
    ++queries;
    return period;
  }
  int IsSnoozeActive() override { return snooze; }
  int IsDndNowActive() override { return dndNow; }
  void EndDndNow() override { ++endDndNow; }
  int IsBusyInMeeting() override { return busy; }

  int presence = DndPresenceKeeper::kPresenceAvailable;
  int period = 0, snooze = 0, dndNow = 0, busy = 0;
  int changes = 0, queries = 0, endDndNow = 0;
};

class DndPresenceTest : public ::testing::Test {
 protected:
  // One pass of the keeper: both checks at the same moment, entry first. When Enter has just
  // turned the presence to do-not-disturb, Leave looks at it straight away and must let it stand.
  void Tick() {
    keeper_.Enter(host_, clock_.Now());
    keeper_.Leave(host_, clock_.Now());
  }
  // A negative step sets the wall clock back.
  void Step(int64_t ms) {
    clock_.AdvanceWall(TimeDelta::FromMilliseconds(ms));
    Tick();
  }
  hux_test::FakeClock clock_;
  FakePresenceHost host_;
  DndPresenceKeeper keeper_;
};

TEST_F(DndPresenceTest, PeriodTurnsPresenceToDndAndAManualChangeIsOverriddenAfterTwentySeconds) {
  host_.period = 1;
  Tick();
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceDnd);
  EXPECT_EQ(host_.endDndNow, 1);  // do-not-disturb-now was off: stored off again

  host_.presence = DndPresenceKeeper::kPresenceAvailable;  // the user sets available by hand
  Step(10000);  // entry check runs (10 s gate inclusive) but the presence waits for 20 s
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceAvailable);
  // 19.999 s after the change both waits are still shut: the entry check last ran at 10 s, so its
  // own gate opens again only at 20 s.
  Step(9999);
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceAvailable);
  Step(1);  // 20 s after the last change, and the entry check's 10 s have passed again
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceDnd);
}

TEST_F(DndPresenceTest, EntryCheckRunsAtMostEveryTenSecondsInclusive) {
  Tick();
  EXPECT_EQ(host_.queries, 1);  // the leave check asks nothing while the presence is not 4
  const int afterFirst = host_.queries;
  Step(9999);
  EXPECT_EQ(host_.queries, afterFirst);
  Step(1);
  EXPECT_EQ(host_.queries, afterFirst + 1);
}

TEST_F(DndPresenceTest, ClockGoingBackOpensTheCheckAtOnceButThePresenceWaitsForStoredTimePlusTwenty) {
  host_.period = 1;
  Tick();  // presence 4 at T
  host_.presence = DndPresenceKeeper::kPresenceAvailable;
  // The two waits take a clock set back differently. The 10 s gate opens as soon as the time lies
  // before its last check, while the presence wait stays tied to the stored T. After going back 60
  // s the clock therefore has to advance 80 s, to T + 20 s, before the presence changes again.
  const int queries = host_.queries;
  Step(-60000);  // T - 60 s: the 10 s gate opens at once
  EXPECT_GT(host_.queries, queries);
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceAvailable);
  Step(70000);  // T + 10 s: the check runs again, the presence still waits
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceAvailable);
  Step(10000);  // T + 20 s
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceDnd);
}

TEST_F(DndPresenceTest, LeaveCheckFollowsSnoozePeriodAndMeetingState) {
  // Each row starts at do-not-disturb. That presence stays while a snooze runs, or in a period
  // when do-not-disturb-now is off. Otherwise it turns to busy during a meeting and to available
  // outside one, and the last row shows that a period alone does not hold it once
  // do-not-disturb-now is on.
  struct Case {
    const char* name;
    int period, snooze, dndNow, busy;
    int expected;
  } cases[] = {
      {"snooze running", 0, 1, 0, 0, DndPresenceKeeper::kPresenceDnd},
      {"period without dnd-now", 1, 0, 0, 0, DndPresenceKeeper::kPresenceDnd},
      {"dnd set by hand outside a period", 0, 0, 0, 0, DndPresenceKeeper::kPresenceAvailable},
      {"snooze over during a meeting", 0, 0, 0, 1, DndPresenceKeeper::kPresenceBusy},
      {"period with dnd-now", 1, 0, 1, 0, DndPresenceKeeper::kPresenceAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePresenceHost host;
    // A new keeper for each row, so no time stored by an earlier row can hold a change back. Leave
    // is called without Enter, so the result is the leave check's own.
    DndPresenceKeeper keeper;
    host.presence = DndPresenceKeeper::kPresenceDnd;
    host.period = c.period;
    host.snooze = c.snooze;
    host.dndNow = c.dndNow;
    host.busy = c.busy;
    keeper.Leave(host, clock_.Now());
    EXPECT_EQ(host.presence, c.expected);
  }
}

TEST_F(DndPresenceTest, NoPresenceIsNeverTurnedToDnd) {
  host_.presence = DndPresenceKeeper::kPresenceNone;
  host_.period = 1;
  Tick();
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceNone);
  // The period is not even asked for: without a presence the keeper stops before its first
  // question to the host.
  EXPECT_EQ(host_.queries, 0);
}

TEST_F(DndPresenceTest, ResetLetsTheNextCheckChangeThePresenceAtOnce) {
  host_.period = 1;
  Tick();
  host_.presence = DndPresenceKeeper::kPresenceAvailable;
  Step(1000);
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceAvailable);
  // Only 1 s has passed since the last change, so the presence would wait another 19 s. Reset
  // drops the stored times, and the next pass acts without the clock moving.
  keeper_.Reset();
  Tick();
  EXPECT_EQ(host_.presence, DndPresenceKeeper::kPresenceDnd);
}

// ---- The application's requests and server pushes ----

// Parses pushes from a tiny test format: "kind;min;max;item,item" for remote-control requests.
class PushCrypto : public IE2ECryptoService {
 public:
  // The caller must pass a RemoteControlRequestInfo as out, since the pointer carries no type. "3"
  // sets just the kind; "5;30;30;first" also sets a delayed part with both delays at 30 s and one
  // item named "first". With any number of parts other than four, the delayed part stays unset.
  int ParseRemoteControlRequest(const Hux::CStringA& payload, void* out) override {
    auto* request = static_cast<RemoteControlRequestInfo*>(out);
    std::string text(payload.c_str());
    std::vector<std::string> parts;
    size_t start = 0;
    // Takes the text before each semicolon; what follows the last one is added after the loop. A
    // payload without a semicolon thus gives one part, and an empty payload one empty part, which
    // is answered with 0.
    for (size_t semi; (semi = text.find(';', start)) != std::string::npos; start = semi + 1) {
      parts.push_back(text.substr(start, semi - start));
    }
    parts.push_back(text.substr(start));
    if (parts.empty() || parts[0].empty()) return 0;
    // std::stoi throws on text that does not start with a number, so a test's payload has to be
    // empty or begin with the kind.
    request->kind = std::stoi(parts[0]);
    if (parts.size() == 4) {
      DelayedAmendment delayed;
      delayed.minDelaySeconds = std::stoi(parts[1]);
      delayed.maxDelaySeconds = std::stoi(parts[2]);
      AmendmentItem item;
      item.name = Hux::CStringW(Hux::Utf8ToUtf16(parts[3]).c_str());
      delayed.items.push_back(item);
      request->delayedAmendment.Set(delayed);
    }
    return 1;
  }
};

// A CQVPTApp joined to fake services. The stores are installed before it is built and uninstalled
// after it is destroyed, and the doubles it points to are declared before it. A test may change or
// remove the web service midway with SetWebServiceForTesting.
class HostServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hux::HostInstallKeluAccountManager(&accounts_);
    Hux::HostInstallKeluAppPropData(&props_);
    app_ = std::make_unique<CQVPTApp>();
    app_->SetWebServiceForTesting(&ws_);
    app_->SetUISink(&ui_);
    ws_.SetCryptoService(&crypto_);
    app_->AccountManager().SetMessengerJid(u"me@chat.example.com", u"xu-1");
  }
  void TearDown() override {
    app_.reset();
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }
  // The default sender is the domain of the messenger id given in SetUp, so a push is applied
  // unless the test names another sender.
  void Push(const char16_t* type, const char16_t* payload, const char16_t* sender = u"chat.example.com") {
    ns_kelu_messager::ServerPushRecord push;
    push.type = type;
    push.payload = payload;
    push.sender = sender;
    app_->HandleServerPush(push);
  }
  std::vector<QV_webservice::ProfileAmendentRequest*> AmendmentRequests() const {
    std::vector<QV_webservice::ProfileAmendentRequest*> out;
    for (const std::string& id : ws_.PendingRequestIds()) {
      auto* r = ws_.PendingRequest(id);
      // Requests of several kinds wait in the same list; the type code is what makes the downcast
      // below valid.
      if (r->typeCode == QV_webservice::kRequestProfileAmendment) {
        out.push_back(static_cast<QV_webservice::ProfileAmendentRequest*>(r));
      }
    }
    return out;
  }

  hux_test::ManualLoop loop_;
  hux_test::MemoryAccountStore accounts_;
  hux_test::MemoryAppPropData props_;
  hux_test::FakeWebService ws_;
  hux_test::RecordingUISink ui_;
  PushCrypto crypto_;
  std::unique_ptr<CQVPTApp> app_;
};

TEST_F(HostServicesTest, SipStatusReplyToAnOlderRequestIsReleasedAndOnlyTheNewestReachesTheUI) {
  SIPPhoneStatusRecord record;
  record.text1.Set(u"registered");
  ASSERT_EQ(app_->UpdateSIPPhoneStatus(record), 1);
  const std::string first = ws_.last_request_id();
  ASSERT_EQ(app_->UpdateSIPPhoneStatus(record), 1);
  const std::string second = ws_.last_request_id();

  // A newer request is already out, so this reply is dropped without a word to the UI, even though
  // its code is 0.
  ASSERT_TRUE(ws_.Complete(first, [](QV_webservice::BaseRequest* r) { r->resultCode = 0; }));
  loop_.RunUntilIdle();
  EXPECT_TRUE(ui_.ArgsOf("OnSIPPhoneStatus").empty());

  // Code 7 differs from the first reply's 0, so the single report can be traced to the second
  // request.
  ASSERT_TRUE(ws_.Complete(second, [](QV_webservice::BaseRequest* r) { r->resultCode = 7; }));
  loop_.RunUntilIdle();
  EXPECT_EQ(ui_.ArgsOf("OnSIPPhoneStatus"), std::vector<std::string>{"7"});
  EXPECT_TRUE(ws_.PendingRequestIds().empty());  // both released
}

TEST_F(HostServicesTest, RefusedRequestsAnswerZeroAndLeaveNothingPending) {
  // Makes the fake answer 0 to call 9/0, the one these requests go through; the application passes
  // the refusal on as 0.
  ws_.SetAnswer(9, 0, 0);
  EXPECT_EQ(app_->UpdateSIPPhoneStatus(SIPPhoneStatusRecord()), 0);
  EXPECT_EQ(app_->UpdateDeviceInfo(CQVPTApp::DeviceInfoRecord()), 0);
  app_->SetWebServiceForTesting(nullptr);
  EXPECT_EQ(app_->UpdateSIPPhoneStatus(SIPPhoneStatusRecord()), 0);
  EXPECT_EQ(app_->SubmitProfileAmendment(CQVPTApp::ProfileAmendentRecord()), 0);
}

TEST_F(HostServicesTest, DeviceInfoReplyReachesTheUIWhateverItsCode) {
  CQVPTApp::DeviceInfoRecord record;
  record.device.text1.Set(u"laptop");
  ASSERT_EQ(app_->UpdateDeviceInfo(record), 1);
  // A nonzero code is not filtered out: the UI gets the reply with code 3, and only that leading
  // digit is compared below.
  ASSERT_TRUE(ws_.Complete(ws_.last_request_id(), [](QV_webservice::BaseRequest* r) { r->resultCode = 3; }));
  loop_.RunUntilIdle();
  ASSERT_EQ(ui_.ArgsOf("OnDeviceInfoReply").size(), 1u);
  EXPECT_EQ(ui_.ArgsOf("OnDeviceInfoReply")[0].substr(0, 1), "3");
}

TEST_F(HostServicesTest, TwoDelayedAmendmentPushesInsideTheWindowMakeOneRequestWithBothItems) {
  Push(u"RemoteControlRequestProto", u"5;30;30;first");
  // The wait is partly random, so the test reads the value drawn and reckons from it. The lower
  // bound asserted next also keeps the unsigned subtractions further down from wrapping.
  const uint32_t delay = app_->AccountManager().GetDelayedSeconds();
  ASSERT_GE(delay, 30u);
  ASSERT_LE(delay, 49u);  // maximum not above minimum: minimum plus 0 to 19
  loop_.clock().Advance(TimeDelta::FromSeconds(10));
  // Its own delays of 1 and 2 s are not used: the item joins the wait begun by the first push,
  // neither shortening nor restarting it.
  Push(u"REMOTECONTROLREQUESTPROTO", u"5;1;2;second");  // joins the running delay, letter case aside

  // 10 s of the delay are already gone, so now + (delay - 11) is one second early and now + (delay
  // - 10) exactly on time. With a delay of 30 these are 29 s and 30 s after the first push.
  app_->SendDueProfileAmendment(loop_.clock().Now() + TimeDelta::FromSeconds(delay - 11));
  EXPECT_TRUE(AmendmentRequests().empty());
  app_->SendDueProfileAmendment(loop_.clock().Now() + TimeDelta::FromSeconds(delay - 10));
  auto requests = AmendmentRequests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0]->items.size(), 2u);
  EXPECT_EQ(requests[0]->items[0].name, Hux::CStringW(u"first"));
  EXPECT_EQ(requests[0]->items[1].name, Hux::CStringW(u"second"));
  // Much later nothing more is sent, since the items left the queue with the first request.
  app_->SendDueProfileAmendment(loop_.clock().Now() + TimeDelta::FromSeconds(delay + 100));
  EXPECT_EQ(AmendmentRequests().size(), 1u);
}

TEST_F(HostServicesTest, AmendmentItemsRefusedOrWithoutWebServiceAreKeptAndSentLater) {
  Push(u"RemoteControlRequestProto", u"5;0;1;kept");
  // With a minimum of 0 and a maximum of 1, five seconds are past the delay, so the amendment is
  // due whatever was drawn.
  const Hux::Time due = loop_.clock().Now() + TimeDelta::FromSeconds(5);
  app_->SetWebServiceForTesting(nullptr);
  app_->SendDueProfileAmendment(due);
  EXPECT_EQ(app_->GetUnsentAmendmentItems().size(), 1u);

  app_->SetWebServiceForTesting(&ws_);
  ws_.SetAnswer(9, 0, 0);  // refused
  // Tries are spaced out: one made 60 s after the last goes ahead, while the one at 61 s comes
  // just 1 s after the refusal and is held back. The item stays in the unsent list until a request
  // is accepted, here at 120 s.
  app_->SendDueProfileAmendment(due + TimeDelta::FromSeconds(60));
  EXPECT_EQ(ws_.CountCalls(9, 0), 1);
  EXPECT_EQ(app_->GetUnsentAmendmentItems().size(), 1u);
  app_->SendDueProfileAmendment(due + TimeDelta::FromSeconds(61));  // not retried on every tick
  EXPECT_EQ(ws_.CountCalls(9, 0), 1);

  // Drops the refusal set above, so the fake accepts requests again.
  ws_.ClearRules();
  app_->SendDueProfileAmendment(due + TimeDelta::FromSeconds(120));
  ASSERT_EQ(AmendmentRequests().size(), 1u);
  EXPECT_EQ(AmendmentRequests()[0]->items[0].name, Hux::CStringW(u"kept"));
  EXPECT_TRUE(app_->GetUnsentAmendmentItems().empty());
}

TEST_F(HostServicesTest, ServerPushIsAppliedOnlyWhenTheServiceSentIt) {
  // The sender has to be the service's domain or a name below it. Letter case and a resource after
  // the slash do not matter. The match starts at a dot, so "push.chat.example.com" passes and
  // "evilchat.example.com" does not, and it has to reach the end of the domain. A sender with a
  // user part before the "@" is a peer and is refused, even on the right domain.
  struct Case {
    const char16_t* sender;
    bool applied;
  } cases[] = {
      {u"chat.example.com", true},
      {u"push.chat.example.com", true},
      {u"CHAT.example.com/res", true},
      {u"peer@chat.example.com", false},
      {u"chat.example.com.evil", false},
      {u"evilchat.example.com", false},
      {u"peer@push.chat.example.com", false},
      {u"", false},
      {u"other.org", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Hux::Utf16ToUtf8(c.sender)));
    // Both recorders are emptied, so the counts below belong to this sender alone.
    ws_.ClearCalls();
    ui_.Clear();
    Push(u"Profile", u"", c.sender);
    // An applied profile push shows as one web service call, whereas the remote-control push after
    // it shows at the UI sink.
    EXPECT_EQ(ws_.CountCalls(2, 20), c.applied ? 1 : 0);
    Push(u"RemoteControlRequestProto", u"3", c.sender);
    EXPECT_EQ(ui_.ArgsOf("OnRemoteControlRequest").size(), c.applied ? 1u : 0u);
  }
}

TEST_F(HostServicesTest, DelayedAmendmentKindWithoutItsPartChangesNothing) {
  // Kind 5 without delays or items: no wait is started, and the request is not handed to the UI in
  // place of that.
  Push(u"RemoteControlRequestProto", u"5");
  EXPECT_EQ(app_->AccountManager().GetDelayedSeconds(), 0u);
  EXPECT_TRUE(ui_.ArgsOf("OnRemoteControlRequest").empty());
}

// The host's crypto service reads the service's own payloads; a payload it cannot read is dropped.
TEST_F(HostServicesTest, PushesInTheServicePayloadFormatAreApplied) {
  PushPayloadCryptoService real;
  ws_.SetCryptoService(&real);
  Push(u"RemoteControlRequestProto",
       uR"({"kind":5,"delayed_amendment":{"min_delay":30,"max_delay":30,"items":[{"name":"x"}]}})");
  EXPECT_GE(app_->AccountManager().GetDelayedSeconds(), 30u);
  Push(u"RemoteControlRequestProto", uR"({"kind":3})");
  EXPECT_EQ(ui_.ArgsOf("OnRemoteControlRequest").size(), 1u);
  Push(u"ProfileAmendment", uR"({"text":"t","profile":{"user_id":"_magic_uid_","first_name":"Zed"}})");
  EXPECT_EQ(ui_.ArgsOf("OnProfileAmendment").size(), 1u);
  // Emptied so that the last two checks see only the payloads that follow: JSON that breaks off,
  // and valid JSON that is a list where an object is expected.
  ui_.Clear();
  Push(u"RemoteControlRequestProto", u"{\"kind\":");
  Push(u"ProfileAmendment", u"[]");
  EXPECT_TRUE(ui_.ArgsOf("OnRemoteControlRequest").empty());
  EXPECT_TRUE(ui_.ArgsOf("OnProfileAmendment").empty());
}

// ---- Meeting web images and video backgrounds ----

class RefusingBackgrounds : public kelu_data::IKLMeetingVideoBackgroundData {
 public:
  // Shares its counter with the custom backgrounds, so one refresh that clears both kinds adds 2.
  void RemoveDefaultBackgrounds() override { ++cleared; }
  void RemoveCustomBackgrounds() override { ++cleared; }
  // Records the offer even when it is refused, so the size of added counts what was offered, not
  // what was accepted.
  int AddBackground(const VideoBackgroundRecord& record) override {
    added.push_back(record);
    return accept;
  }
  std::vector<VideoBackgroundRecord> ListBackgrounds() override { return added; }
  int accept = 1;
  int cleared = 0;
  std::vector<VideoBackgroundRecord> added;
};

// Adds an image cache and a background store to the fixture. They may be installed after the
// application is built, because a refresh looks for them when it runs; removing one between two
// refreshes has an effect.
class WebImagesTest : public HostServicesTest {
 protected:
  void SetUp() override {
    HostServicesTest::SetUp();
    cache_ = kelu_data::CreateMemoryWebImageCacheData();
    Hux::HostInstallKeluMeetingWebImageCacheData(cache_.get());
    Hux::HostInstallKeluMeetingVideoBkgndData(&backgrounds_);
  }
  void TearDown() override {
    Hux::HostInstallKeluMeetingVideoBkgndData(nullptr);
    Hux::HostInstallKeluMeetingWebImageCacheData(nullptr);
    HostServicesTest::TearDown();
  }
  // Entries of (url, alternate url, label, type); the background option bit on unless told.
  void SetProfile(const std::vector<std::tuple<const char16_t*, const char16_t*, const char16_t*, int>>& list,
                  bool bit6 = true) {
    QV_webservice::WebList entries;
    for (const auto& [url, alt, label, type] : list) {
      QV_webservice::WebListEntry e;
      // The order of the texts matters: URL, alternate URL, label. The first of the values is the
      // type.
      e.texts = {url, alt, label};
      e.values = {type};
      entries.push_back(e);
    }
    hux_test::FakeLoginProfile profile;
    // 0x40 is bit 6, the option that allows backgrounds; without it a refresh does nothing. The
    // entries themselves go in as list 65.
    profile.Set(46, static_cast<int64_t>(bit6 ? 0x40 : 0)).SetList(65, entries);
    app_->AccountManager().SaveProfileToStore(&profile);
  }
  std::vector<hux_test::WsCall> Downloads() const { return ws_.CallsTo(0, 37); }
  // Finishes the download of the item with that id: a file of `bytes` bytes at its path.
  int Finish(const Hux::CStringW& requestId, int bytes, int error = 0) {
    Hux::CStringW path;
    // The file is written where the item expects it before the download is reported, because the
    // application then reads its size. With 0 bytes an empty file is still made. An unknown id
    // writes nothing and is reported with an empty path.
    if (const MeetingWebImageItem* item = app_->FindWebImageForTesting(requestId)) {
      path = item->localPath;
      Hux::CFile file;
      if (file.OpenAlways(path, Hux::CFile::kWrite)) file.Write(std::string(bytes, 'x').data(), bytes);
    }
    return app_->OnWebImageDownloaded(requestId, error ? Hux::CStringW() : path, error);
  }
  // The id of the latest download started.
  Hux::CStringW LastRequestId() const { return Hux::CStringW(Hux::Utf8ToUtf16(ws_.last_request_id()).c_str()); }

  hux_test::ScopedDataDir dataDir_;
  std::unique_ptr<kelu_data::IKLMeetingWebImageCacheData> cache_;
  RefusingBackgrounds backgrounds_;
};

TEST_F(WebImagesTest, RefreshDownloadsEachNewTypeZeroUrlOnceAndIndexesOverAllEntries) {
  // Only the third entry leads to a download: the first has a type other than 0, the second has no
  // URL, even though it has an alternate, and the fourth repeats the third's URL.
  SetProfile({{u"https://img/skip-type", u"", u"typed", 1},
              {u"", u"https://alt/x", u"empty", 0},
              {u"https://img/a", u"https://alt/a", u"A", 0},
              {u"https://img/a", u"", u"A again", 0}});
  app_->RefreshMeetingWebImages();
  ASSERT_EQ(Downloads().size(), 1u);
  EXPECT_NE(Downloads()[0].args.find("https://img/a"), std::string::npos);
  // One call for the default backgrounds and one for the custom ones.
  EXPECT_EQ(backgrounds_.cleared, 2);

  ASSERT_EQ(Finish(LastRequestId(), 10), 1);
  ASSERT_EQ(backgrounds_.added.size(), 1u);
  EXPECT_EQ(backgrounds_.added[0].index, 3);  // third entry, skipped ones counted
  EXPECT_EQ(backgrounds_.added[0].label, Hux::CStringW(u"A"));
  ASSERT_EQ(cache_->ListRecords().size(), 1u);
  EXPECT_EQ(cache_->ListRecords()[0].fileSize, 10);

  ws_.ClearCalls();
  app_->RefreshMeetingWebImages();  // the stores are emptied at each refresh: downloaded again
  EXPECT_EQ(Downloads().size(), 1u);
  EXPECT_TRUE(cache_->ListRecords().empty());
}

TEST_F(WebImagesTest, RefreshDoesNothingWithoutTheOptionBitOrAStore) {
  SetProfile({{u"https://img/a", u"", u"A", 0}}, /*bit6=*/false);
  app_->RefreshMeetingWebImages();
  EXPECT_TRUE(Downloads().empty());
  // Without the option bit the stores are not even emptied, so existing backgrounds stay.
  EXPECT_EQ(backgrounds_.cleared, 0);
  // The same entry with the bit on, so that the missing store is the only reason left for no
  // download.
  SetProfile({{u"https://img/a", u"", u"A", 0}});
  Hux::HostInstallKeluMeetingVideoBkgndData(nullptr);
  app_->RefreshMeetingWebImages();
  EXPECT_TRUE(Downloads().empty());
}

TEST_F(WebImagesTest, FailedDownloadIsRetriedOnceWithTheAlternateUrl) {
  SetProfile({{u"https://img/a", u"https://alt/a", u"A", 0}, {u"https://img/b", u"", u"B", 0}});
  app_->RefreshMeetingWebImages();
  ASSERT_EQ(Downloads().size(), 2u);
  // The fake numbers its requests in the order they were made, so the first entry's download is
  // "req-1" and the second's "req-2".
  const Hux::CStringW idA(u"req-1");
  const Hux::CStringW idB(u"req-2");
  EXPECT_EQ(Finish(idA, 0, /*error=*/5), 1);
  ASSERT_EQ(Downloads().size(), 3u);
  EXPECT_NE(Downloads()[2].args.find("https://alt/a"), std::string::npos);
  // The retry runs under a new request id, so the item has to be looked up by the latest id;
  // "req-1" no longer leads to it.
  EXPECT_EQ(Finish(LastRequestId(), 0, 5), 1);
  EXPECT_EQ(Downloads().size(), 3u) << "a second failure drops the image";

  EXPECT_EQ(Finish(idB, 0, 5), 1);  // no alternate URL: removed at once
  EXPECT_EQ(Downloads().size(), 3u);
  EXPECT_EQ(app_->GetWebImageList().size(), 0u);
  EXPECT_EQ(app_->OnWebImageDownloaded(idB, u"/x", 0), 0) << "no item has that id any more";
}

TEST_F(WebImagesTest, EmptyFileAndRefusedBackgroundAreNotAnnounced) {
  SetProfile({{u"https://img/a", u"", u"A", 0}, {u"https://img/b", u"", u"B", 0}});
  app_->RefreshMeetingWebImages();
  // The answer 1 says only that an item had this id. The empty file is neither recorded in the
  // cache nor offered as a background.
  EXPECT_EQ(Finish(Hux::CStringW(u"req-1"), 0), 1);
  EXPECT_TRUE(cache_->ListRecords().empty()) << "a size-0 file is not recorded";
  EXPECT_TRUE(backgrounds_.added.empty());

  backgrounds_.accept = 0;
  EXPECT_EQ(Finish(Hux::CStringW(u"req-2"), 4), 1);
  EXPECT_EQ(cache_->ListRecords().size(), 1u) << "the cache record stays";
  // The refused background was offered once. The cache record is made whatever the background
  // store answers.
  EXPECT_EQ(backgrounds_.added.size(), 1u);
}

}  // namespace

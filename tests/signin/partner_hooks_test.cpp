// The partner hook table: each hook's effect, and calls that must change nothing (unknown ids, another
// argument count, a null argument); the one-time migrations over a real settings file.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hux/main_db.h"
#include "hux/number.h"
#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"
#include "platform/testing/fake_meeting_item.h"
#include "platform/testing/scoped_data_dir.h"
#include "qv_webservice/web_service_records.h"
#include "signin/fb_auth_helper_vaz.h"
#include "messenger_store/vaz_feature_hook.h"
#include "signin/web_service_sink_ext.h"
#include "tests/scheduling/fake_user_profile.h"
#include "tests/signin/partner_test_support.h"
#include "tests/signin/sink_test_app.h"

namespace {

constexpr char16_t kKeluChatSection[] = u"KeluChat";

// Turns a pointer into the integer form the hook argument array holds. The type is lost on the
// way, so callers first cast to the type the hook reads: a base class may lie at another address
// than the derived object.
template <typename T>
intptr_t P(T* p) {
  return reinterpret_cast<intptr_t>(p);
}

// One hook called with arguments that point at the test's state; `changed` tells whether it acted.
struct HookProbe {
  const char* name;
  int id;
  std::vector<intptr_t> args;
  // Indexes into args that hold pointers and are nulled one by one. A plain value, such as the 1
  // given to hook 20, is left out, since 0 would be a legitimate value there.
  std::vector<size_t> pointerArgs;
  // Has to bring the state to where changed() is false, whatever the call before it did.
  std::function<void()> reset;
  // May use up the state it looks at, as the subject flag row does, so it is asked once after each
  // reset.
  std::function<bool()> changed;
};

// The probes hold addresses of this fixture's members and lambdas over `this`, so they are valid
// only while the test object lives.
class PartnerHookTableTest : public testing::Test, public sink_test::SinkFixture {
 protected:
  // Builds one row per hook that can be judged from outside. Where the state lies in the fixture,
  // reset writes it directly. Where the partner code keeps it, reset goes through a hook: the
  // language row runs hook 2 with an empty text, and the subject flag row reads the flag away.
  std::vector<HookProbe> Probes() {
    return {
        {"language text",
         2,
         {P(&language_)},
         {0},
         [this] { RunVazFeatureHook(2, static_cast<const Hux::CStringW*>(&empty_)); },
         [] { return VazLanguageText() == u"zh-CN"; }},
        {"sso login url",
         6,
         {P(&url_), P(&result_)},
         {0, 1},
         [this] {
           url_.Empty();
           result_ = 0;
         },
         [this] { return result_ == 1 && !url_.IsEmpty(); }},
        {"launch url",
         7,
         {P(static_cast<CQVPTApp*>(app.get())), P(&launch_), P(&launchText_), P(&ui), P(&result_)},
         {0, 1, 2, 3, 4},
         [this] {
           // A call that acts stores the URL and uses up the ignore flag, so both are put back.
           // The result starts at 1 because the hook's mark of having acted is 0.
           doubles.propData.Set(kKeluChatSection, u"com.kelu.client.loginAction.url", u"");
           doubles.propData.Set(kKeluChatSection, u"com.kelu.client.ignore.url.action", u"1");
           result_ = 1;
         },
         [this] { return result_ == 0; }},
        {"partner sign-in helper",
         5,
         {P(&helperSlot_)},
         {0},
         [this] { helperSlot_.reset(); },
         [this] { return dynamic_cast<KELU_VAZ_FEATURE::CFBAuthHelperVaz*>(helperSlot_.get()) != nullptr; }},
        {"web-service sink",
         11,
         {P(&sinkSlot_)},
         {0},
         [this] { sinkSlot_.reset(); },
         [this] { return dynamic_cast<CQVPTWebServiceSinkExt*>(sinkSlot_.get()) != nullptr; }},
        {"ics text",
         13,
         {P(static_cast<MeetingItem*>(&item_)), P(&text_)},
         {0, 1},
         [this] { text_ = u"desc "; },
         [this] { return text_ == u"desc invitation"; }},
        {"reply text",
         15,
         {P(static_cast<MeetingItem*>(&item_)), P(&text_)},
         {0, 1},
         [this] { text_ = u"desc "; },
         [this] { return text_ == u"invitation"; }},
        {"subject flag in", 20, {1}, {}, [this] { TakeSubjectFlag(); }, [this] { return TakeSubjectFlag() == 1; }},
        {"subject flag out",
         21,
         {P(&byte_)},
         {0},
         [this] {
           // Hook 20 arms the flag that hook 21 hands out. With byte_ back at 0, a 1 can have come
           // only from hook 21.
           RunVazFeatureHook(20, 1);
           byte_ = 0;
         },
         [this] { return byte_ == 1; }},
        {"billing url",
         4,
         {P(&text_)},
         {0},
         [this] { text_ = u"https://billing.example"; },
         [this] { return text_.IsEmpty(); }},
        {"pending launch action",
         23,
         {P(static_cast<CQVPTApp*>(app.get())), P(&join_), P(&actionSlot_)},
         {0, 1, 2},
         [this] { actionSlot_ = this; },
         [this] { return actionSlot_ == nullptr; }},
        {"pending join",
         22,
         {P(&result_), P(&join_)},
         {0, 1},
         [this] { result_ = 7; },
         [this] { return result_ != 7; }},
        {"login type",
         24,
         {P(&typeText_), P(&loginType_)},
         {0, 1},
         [this] { loginType_ = 102; },
         [this] { return loginType_ == 95; }},
        {"device serial",
         27,
         {P(&result_), P(static_cast<CQVPTApp*>(app.get()))},
         {0, 1},
         [this] { result_ = 7; },
         [this] { return result_ == 1; }},
        {"hd-video bit",
         0,
         {P(&word_), P(&exWord_)},
         {0, 1},
         [this] { word_ = 0; },
         [this] { return word_ == 0x10000000u; }},
        {"hd-video migration",
         1,
         {P(static_cast<kelu_data::IKeluAppPropData*>(&doubles.propData)), P(&word_)},
         {0, 1},
         [this] {
           // The marker goes back to "0" as well, since a migration already marked as done leaves
           // the word alone and the row would then prove nothing.
           word_ = 0;
           doubles.propData.Set(kKeluChatSection, u"flag.reset.kupgrade_for_hdvideo", u"0");
         },
         [this] { return word_ == 0x10000000u; }},
        {"personal meeting migration",
         3,
         {P(static_cast<CKLPTMeetingMgr*>(&app->meetingMgr))},
         {0},
         [this] { doubles.propData.Set(kKeluChatSection, u"flag.reset.tessaro_upgrade_0518", u"0"); },
         [this] { return doubles.propData.Get(kKeluChatSection, u"flag.reset.tessaro_upgrade_0518") == u"1"; }},
    };
  }

  // Reads the flag through hook 21, which also clears it: a second call gives 0 until hook 20 sets
  // it again.
  uint8_t TakeSubjectFlag() {
    uint8_t flag = 0;
    RunVazFeatureHook(21, &flag);
    return flag;
  }

  // Calls a hook with a chosen argument count, which is passed apart from the array's real size.
  // The arguments are padded with zeros to 8 entries, so a count one too high, at most 6 for the
  // five-argument launch hook, still lies within the array.
  void Call(const HookProbe& probe, int id, int count, int nullArg = -1) {
    std::vector<intptr_t> args = probe.args;
    args.resize(8, 0);
    // The null goes into the copy, so the probe keeps its pointer for the next call.
    if (nullArg >= 0) args[static_cast<size_t>(nullArg)] = 0;
    RunVazFeatureHookArgs(id, count, args.data());
  }

  partner_test::ScopedDeviceSerial serial_;
  Hux::CStringW language_{u"zh-CN"}, empty_, launchText_{u"kchat://join?confno=1"}, join_{u"join"};
  Hux::CStringW typeText_{u"95"};
  Hux::CStringA url_;
  // 102 differs from the 95 held in typeText_, so the login type row can tell a written value from
  // an untouched one.
  int result_ = 0, loginType_ = 102;
  uint8_t byte_ = 0;
  uint32_t word_ = 0, exWord_ = 0;
  LaunchParameters launch_;
  // Hooks 11 and 5 put a newly made object into these slots, which own it from then on; reset()
  // destroys it before the next call.
  std::unique_ptr<CQVPTWebServiceSink> sinkSlot_;
  std::unique_ptr<CFBAuthHelper> helperSlot_;
  // The reset stores `this` here merely as some non-null value; hook 23 is expected to set the
  // slot to null.
  void* actionSlot_ = nullptr;
  hux_test::FakeMeetingItem item_ = MakeItem(u"invitation", u"plain");
  Hux::CStringW text_;

  // Text 122 is the partner text that hooks 13 and 15 look at first, and text 18 is the plain one
  // they fall back to.
  static hux_test::FakeMeetingItem MakeItem(const char16_t* text122, const char16_t* text18) {
    hux_test::FakeMeetingItem item;
    item.Set(122, text122).Set(18, text18);
    return item;
  }
};

TEST_F(PartnerHookTableTest, EachHookActsOnlyWithItsCountAndAllItsArguments) {
  // Set before the probes run, for the sso login url row, which expects a URL that is not empty.
  doubles.propData.Set(kKeluChatSection, u"com.kelu.us.client.sso.domain", u"https://sso.example.com");
  // Indexed by hook id: entry 7, for example, is 5. A table that grows without this list leaves
  // zeros at the end, which no probe's count would match.
  const int argCounts[kVazHookCount] = {2, 2, 1, 1, 1, 1, 2, 5, 2, 2, 1, 1, 2, 2,
                                        2, 2, 3, 1, 3, 4, 1, 1, 2, 3, 2, 2, 1, 2};
  for (const HookProbe& probe : Probes()) {
    const int count = static_cast<int>(probe.args.size());
    ASSERT_EQ(count, argCounts[probe.id]) << probe.name;
    probe.reset();
    Call(probe, probe.id, count);
    // The positive check comes first. Without it a hook that does nothing at all would pass every
    // check below.
    EXPECT_TRUE(probe.changed()) << probe.name << ": the hook did not act";

    // For a hook with one argument, count - 1 is 0 as well, so that count is simply tried twice.
    for (int wrong : {count - 1, count + 1, 0}) {
      probe.reset();
      Call(probe, probe.id, wrong);
      EXPECT_FALSE(probe.changed()) << probe.name << " with " << wrong << " arguments";
    }
    for (size_t slot : probe.pointerArgs) {
      probe.reset();
      // The count is the right one here, so nothing but the hook's own null check can hold it
      // back.
      Call(probe, probe.id, count, static_cast<int>(slot));
      EXPECT_FALSE(probe.changed()) << probe.name << " with argument " << slot << " null";
    }
    // Ids outside the table reach no hook, whatever they are given.
    for (int badId : {-1, 28, 1000}) {
      // Table ids run from 0 to 27, which makes 28 the first one past the end and -1 the first one
      // before the start.
      probe.reset();
      Call(probe, badId, count);
      EXPECT_FALSE(probe.changed()) << probe.name << " under id " << badId;
    }
  }
}

TEST_F(PartnerHookTableTest, LaunchUrlHookKeepsTheTextAndConsumesTheIgnoreFlagOnce) {
  doubles.propData.Set(kKeluChatSection, u"com.kelu.client.ignore.url.action", u"1");
  result_ = 1;
  RunVazFeatureHook(7, static_cast<CQVPTApp*>(app.get()), &launch_, &launchText_, static_cast<IQVPTAppUISink*>(&ui),
                    &result_);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(doubles.propData.Get(kKeluChatSection, u"com.kelu.client.loginAction.url"), launchText_);
  EXPECT_EQ(doubles.propData.Get(kKeluChatSection, u"com.kelu.client.notify.action.url"), launchText_);
  EXPECT_EQ(TakeUI(), (std::vector<std::string>{"OnPTAppEvent 67 0", "OnPTAppEvent 68 0"}));
  // The flag was consumed: the next launch goes on.
  RunVazFeatureHook(7, static_cast<CQVPTApp*>(app.get()), &launch_, &launchText_, static_cast<IQVPTAppUISink*>(&ui),
                    &result_);
  // The first call left result_ at 0, so a 1 shows that the hook writes its answer both ways
  // instead of leaving the caller's value.
  EXPECT_EQ(result_, 1);
}

// Hook 1 over the settings file, across a restart: the upgrade bit is added once per installation.
TEST(PartnerMigrationTest, HdVideoMigrationRunsOnceAcrossRestarts) {
  hux_test::ScopedDataDir dir;
  partner_test::ScopedDeviceSerial serial;
  const std::string path = dir.path() + "/settings.db";
  // Each pass stands for one start of the program. The store and then the database are destroyed
  // at the end of the pass, so the second one sees only what reached the file.
  for (int start = 0; start < 2; ++start) {
    auto db = Hux::MainDB::OpenFile(path);
    ASSERT_NE(db, nullptr);
    auto store = kelu_data::CreateSqliteAppPropData(*db);
    // Bit 0x10000000 is clear in this word, so the migration turns it into 0x10241090. The second
    // start begins from the same word, which makes a repeated migration visible.
    uint32_t word = 0x241090;
    RunVazFeatureHook(1, store.get(), &word);
    Hux::CStringW saved;
    store->ReadText(u"com.kelu.pt.settings.general", saved, Hux::kPropSectionKeluChat, 0);
    if (start == 0) {
      EXPECT_EQ(word, 0x241090u | 0x10000000u);
    } else {
      EXPECT_EQ(word, 0x241090u) << "the second start leaves the word as loaded";
    }
    // The stored value keeps the bit after both starts, even though the second one left the word
    // in memory without it.
    EXPECT_EQ(saved, Hux::IntToStringW(0x241090 | 0x10000000));
  }
}

TEST(PartnerMigrationTest, NoMigrationWithoutDeviceSerial) {
  hux_test::ScopedHostDoubles doubles;
  partner_test::ScopedDeviceSerial serial(nullptr, false);
  uint32_t word = 0;
  RunVazFeatureHook(1, static_cast<kelu_data::IKeluAppPropData*>(&doubles.propData), &word);
  RunVazFeatureHook(0, &word, &word);
  EXPECT_EQ(word, 0u);
  // The marker is not written either, so the one-time run is not used up on a machine that has no
  // serial number.
  EXPECT_FALSE(doubles.propData.Has(kKeluChatSection, u"flag.reset.kupgrade_for_hdvideo"));
}

// The item's own text stands in when its partner text is empty.
TEST_F(PartnerHookTableTest, ItemTextHooksFallBackToThePlainText) {
  item_ = MakeItem(u"", u"plain");
  text_ = u"desc ";
  RunVazFeatureHook(13, static_cast<MeetingItem*>(&item_), &text_);
  // Hook 13 appends to the text it is given, while hook 15 below replaces it: "desc " becomes
  // "desc plain", then just "plain".
  EXPECT_EQ(text_, u"desc plain");
  RunVazFeatureHook(15, static_cast<MeetingItem*>(&item_), &text_);
  EXPECT_EQ(text_, u"plain");
}

// Hooks 17 to 19: a meeting-text request recorded for a registered manager is answered to the UI once.
TEST_F(PartnerHookTableTest, RecordedMeetingTextRequestIsAnsweredOnce) {
  const CKLPTMeetingMgr* mgr = &app->meetingMgr;
  // A different non-null address that serves as a key for an unregistered manager. It points at a
  // meeting item, so it must not be read as a manager.
  const CKLPTMeetingMgr* other = reinterpret_cast<const CKLPTMeetingMgr*>(&item_);
  const Hux::CStringW r1(u"r1"), r2(u"r2"), result(u"https://join.example/1");
  const VazMeetingRequestValues values{3, 4};
  RunVazFeatureHook(18, other, &r1, &values);  // not registered: not recorded
  RunVazFeatureHook(17, mgr);
  // Recorded only now that hook 17 has registered the manager; the values 3 and 4 come back in the
  // UI call at the end.
  RunVazFeatureHook(18, mgr, &r1, &values);
  struct Step {
    const CKLPTMeetingMgr* mgr;
    const Hux::CStringW* id;
    int count;
    uint8_t handled;
  };
  // The order matters: an unregistered manager, an unknown request id and a short count must leave
  // the record in place, or the fourth step could not be answered. The fifth repeats the fourth
  // and finds the record used up.
  for (const Step& step : {Step{other, &r1, 4, 0}, Step{mgr, &r2, 4, 0}, Step{mgr, &r1, 3, 0}, Step{mgr, &r1, 4, 1},
                           Step{mgr, &r1, 4, 0}}) {
    uint8_t handled = 0;
    std::vector<intptr_t> args = {P(step.mgr), P(step.id), P(&result), P(&handled)};
    RunVazFeatureHookArgs(19, step.count, args.data());
    EXPECT_EQ(handled, step.handled);
  }
  // One entry for five steps: the two recorded values, the link text and a closing 0.
  EXPECT_EQ(ui.ArgsOf("OnMeetingLinkText"), (std::vector<std::string>{"3 4 \"https://join.example/1\" 0"}));
}

// Hook 9 takes the place of the token-refresh scheduling: its second argument is a value, 0 included.
TEST_F(PartnerHookTableTest, TokenRefreshHookArmsTheRefreshWithAValueArgument) {
  CQVPTApp* base = app.get();
  // The array holds both values but the count says 1, so the hook has to go by the count. The
  // temporary vector lives until the call is over.
  RunVazFeatureHookArgs(9, 1, std::vector<intptr_t>{P(base), 0}.data());
  RunVazFeatureHook(9, static_cast<CQVPTApp*>(nullptr), 0);
  EXPECT_FALSE(app->IsTokenRefreshArmed());
  // The 0 that stopped the hook as an application pointer is accepted here as the second argument.
  RunVazFeatureHook(9, base, 0);
  EXPECT_TRUE(app->IsTokenRefreshArmed());
}

// Hook 12: the user id comes by value, a null value being the empty id; any id but the signed-in user's signs out.
TEST(PartnerSignedInUserHookTest, OnlyTheSignedInUsersIdKeepsTheSession) {
  struct App : sink_test::RecordingApp {
    int HasUsableAccount() override { return usable; }
    IQVXPTUserProfile* GetConfUserProfile() override { return &profile; }
    // Records the sign-out without performing it, so all cases can share one application object.
    int Logout(int mode, int reason) override {
      logouts.push_back(std::to_string(mode) + " " + std::to_string(reason));
      return 0;
    }
    int usable = 1;
    FakeUserProfile profile;
    std::vector<std::string> logouts;
  };
  hux_test::ScopedHostDoubles doubles;
  App app;
  CQVPTApp* base = &app;
  struct Case {
    const char16_t* id;
    int usable;
    bool signsOut;
  };
  // The first case is the sole one that keeps the session. The last one has the right id but no
  // usable account and still signs out.
  for (const Case& c :
       {Case{u"uid-1", 1, false}, Case{u"uid-2", 1, true}, Case{nullptr, 1, true}, Case{u"uid-1", 0, true}}) {
    app.usable = c.usable;
    app.logouts.clear();
    RunVazFeatureHook(12, base, c.id);
    EXPECT_EQ(app.logouts, c.signsOut ? std::vector<std::string>{"0 102"} : std::vector<std::string>{})
        << (c.id ? Hux::ToUtf8String(Hux::CStringW(c.id)) : "null") << " usable " << c.usable;
  }
  app.logouts.clear();
  // The extra 0 makes three arguments where the hook takes two, so even a foreign id changes
  // nothing.
  RunVazFeatureHook(12, base, u"uid-2", 0);
  RunVazFeatureHook(12, static_cast<CQVPTApp*>(nullptr), u"uid-2");
  EXPECT_TRUE(app.logouts.empty());
}

// Hook 25 queues the click-once URL; the next idle tick hands it to the command line, once.
TEST(PartnerClickOnceTest, UrlRunsAsACommandLineAtTheNextIdleTick) {
  struct App : sink_test::RecordingApp {
    int HandleCommandLine(const char16_t* text) override {
      lines.push_back(Hux::ToUtf8String(Hux::CStringW(text)));
      return 1;
    }
    std::vector<std::string> lines;
  };
  hux_test::ScopedHostDoubles doubles;
  App app;
  const Hux::CStringW url(u"kchat://clickonce?x=1"), empty;
  CQVPTApp* base = &app;
  // An empty text, a null pointer and a wrong count must queue nothing; had one of them done so,
  // it would show up among the lines after the tick.
  RunVazFeatureHook(25, base, &empty);
  RunVazFeatureHook(25, base, static_cast<const Hux::CStringW*>(nullptr));
  RunVazFeatureHook(25, base, &url, 0);
  RunVazFeatureHook(25, base, &url);
  EXPECT_TRUE(app.lines.empty()) << "not before the tick";
  app.OnIdle();
  // The second tick shows that the URL left the queue when the first one ran it.
  app.OnIdle();
  EXPECT_EQ(app.lines, (std::vector<std::string>{"kchat://clickonce?x=1"}));
}

}  // namespace

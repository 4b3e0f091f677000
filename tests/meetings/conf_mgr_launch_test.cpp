// Starting and joining meetings through the meeting-process manager, with the stand-in meeting process.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/pt_app_vaz.h"
#include "meetings/conf_launch_options.h"
#include "meetings/meeting_start_request.h"
#include "app/pt_app.h"
#include "chat_transport/pt_data_helper.h"
#include "fake_clock.h"
#include "fake_web_service.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_collector.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "conf_instance_mgr_fixture.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "meetings/conf_launcher.h"
#include "memory_app_prop_data.h"
#include "process_test_util.h"
#include "qv_webservice/conf_launch_param.h"
#include "qv_webservice/web_service_api.h"
#include "recording_mgr_sink.h"
#include "recording_ui_sink.h"
#include "scheduling/pt_meeting_mgr.h"
#include "scoped_data_dir.h"
#include "signin/account_manager.h"

namespace {

using process_test::BinDir;
using process_test::ReadProcList;

// Drives the meeting-process manager against a real child process whose behaviour follows the
// script in KCHAT_FAKE_CONFAPP_SCRIPT. A launch or start fetches its objects from the sink and
// then spawns a process or adopts a preloaded one; ticks of OnIdle carry messages both ways, and
// the sink records what it is told as lines that the cases compare. Two clocks are at work: the
// fake one decides when preloading, hang detection and recovery are due, while real sleeps give
// the child time to run. The cases also follow ownership, since items, parameter objects and
// requests change hands only on certain outcomes.
std::string U8(const Hux::CStringW& s) { return Hux::ToUtf8String(s); }
std::string N(int64_t v) { return std::to_string(v); }

// The application's side: hands out tracked items and parameter objects.
class LaunchSink : public conf_test::RecordingMgrSink {
 public:
  explicit LaunchSink(hux_test::FakeWebService* ws) : ws_(ws) {}

  // Objects handed out and not yet given back. An entry of created may only be dereferenced while
  // it is also in this set.
  std::set<ConfLaunchParam*> liveParams;
  // Every object ever handed out, in order, including those deleted since.
  std::vector<ConfLaunchParam*> created;
  // When false, the matching Create call answers null, which is how the cases provoke a launch
  // without its objects.
  bool giveParams = true;
  bool giveItems = true;
  // Counts also when profile is null, so it works as a count of tries to start a process.
  int profileRequests = 0;
  IQVXPTUserProfile* profile = nullptr;
  Hux::CStringW joinName;
  Hux::CStringW credential;

  MeetingItem* CreateMeetingItem() override {
    Add("CreateMeetingItem");
    // Items come from the fake web service so that its live_meeting_items() count shows whether
    // one was lost.
    return giveItems ? ws_->Iface1()->CreateMeetingItem(0, 0) : nullptr;
  }
  void ReleaseMeetingItem(MeetingItem* item) override {
    Add("ReleaseMeetingItem");
    ws_->Iface1()->ReleaseMeetingItem(item);
  }
  ConfLaunchParam* CreateLaunchParam() override {
    Add("CreateLaunchParam");
    if (!giveParams) return nullptr;
    auto* p = new ConfLaunchParam();
    liveParams.insert(p);
    created.push_back(p);
    return p;
  }
  void ReleaseLaunchParam(ConfLaunchParam* p) override {
    Add("ReleaseLaunchParam");
    // Erasing yields 1 only for a pointer that is currently out, so a second release of the same
    // object, or a foreign pointer, fails here.
    EXPECT_EQ(liveParams.erase(p), 1u) << "given back twice or never handed out";
    delete p;
  }
  IQVXPTUserProfile* GetConfUserProfile() override {
    ++profileRequests;
    return profile;
  }
  int GetJoinDisplayNameSink(Hux::CStringW& out) override {
    out = joinName;
    return 0;
  }
  Hux::CStringW& GetWebServiceString(Hux::CStringW& out) override {
    out = credential;
    return out;
  }

 private:
  hux_test::FakeWebService* ws_;
};

// The processes this test process started and that still exist.
std::set<int> ChildPids() {
  // The kernel lists children under the thread that started them, so the lists of every thread of
  // this process are merged.
  std::set<int> pids;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return pids;
  while (dirent* e = readdir(tasks)) {
    // Skips "." and ".."; the other entries are thread ids.
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
    for (int pid; in >> pid;) pids.insert(pid);
  }
  closedir(tasks);
  return pids;
}

// The argument vector once the kernel has set up the new program.
std::vector<std::string> ArgvOf(int pid) {
  // Until the new program is in place, the child can still show the command line of this test
  // process, so a non-empty vector is not enough: the first argument has to name Corvel. Gives up
  // after about three seconds and returns the last reading, so that the caller's comparison shows
  // it.
  std::vector<std::string> argv;
  for (int i = 0; i < 300 && (argv.empty() || argv[0].find("Corvel") == std::string::npos); ++i) {
    argv = ReadProcList(pid, "cmdline");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return argv;
}

// Points this process's standard output at a file while processes are started, so that they write there.
class ChildOutput {
 public:
  explicit ChildOutput(std::string path) : path_(std::move(path)) {}
  template <class F>
  auto Capture(F f) {
    // Text buffered so far belongs to the old output; without the flush it would end up in the
    // file.
    fflush(stdout);
    // The saved descriptor closes on exec, so started processes do not inherit it. Descriptor 1
    // made by dup2 below has no such flag and is inherited, and a child goes on writing to the
    // file after Capture has returned.
    int saved = fcntl(1, F_DUPFD_CLOEXEC, 0);
    // Appending matters because several captures and several processes may write to the same file;
    // each write goes to its end.
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    dup2(fd, 1);
    close(fd);
    // The result is stored before the output is switched back, so the callable must return a
    // value. Callers with nothing to report return 0.
    auto result = f();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return result;
  }
  // Opens the file on each call, so polling sees what the child has written since. A missing file
  // gives an empty list.
  std::vector<std::string> Lines() const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Has(const std::string& prefix) const {
    for (const auto& l : Lines()) {
      // Matches at the start of a line only, which lets callers leave out the rest of a message.
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  std::string path_;
};

class ConfMgrLaunchTest : public ::testing::Test {
 protected:
  // Leaves the manager without Init, because some cases check how it answers without a sink.
  void SetUp() override {
    Hux::HostInstallKeluAppPropData(&store_);
    ResetElevatorBrokenCache();
    // Children inherit the environment, so a case that wants another script has to set it before
    // its process is started.
    setenv("KCHAT_FAKE_CONFAPP_SCRIPT", "start;wait-close;exit 0", 1);
  }
  // The manager goes first, because ending it is what returns the parameter objects counted next.
  // Left-over children are killed and also reaped, so that the next case starts with an empty
  // ChildPids(). Cases may have called Term already; it runs here again.
  void TearDown() override {
    mgr_->Term();
    mgr_.reset();
    EXPECT_TRUE(sink_.liveParams.empty()) << "every parameter object goes back";
    for (int pid : ChildPids()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    unsetenv("KCHAT_FAKE_CONFAPP_SCRIPT");
    Hux::HostInstallKeluAppPropData(nullptr);
    ResetElevatorBrokenCache();
  }

  void InitMgr() { mgr_->Init(&sink_, nullptr, nullptr); }
  // Ticks the manager (the IPC queues drain on every tick) until done() or a few seconds have passed.
  bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    // The limit is in real time, which the child needs. The fake clock stands still during the
    // loop, so waiting here does not bring a preload or a hang check closer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      mgr_->OnIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // One full tick after the given step of the fake clock.
  void TickAfter(Hux::TimeDelta step) {
    // The clock moves first so that the tick already sees the new time.
    clock_.Advance(step);
    mgr_->OnIdle();
  }
  // Makes each start of a process fail with ENOENT, without any child coming into being.
  void NoProgram() { mgr_->SetConfProgramFolder(dir_.wpath() + u"/no-such-folder"); }
  // The caller owns the item until a launch succeeds; after a refusal the caller has to release
  // it.
  MeetingItem* NewItem(int64_t number, const char16_t* id = u"") {
    MeetingItem* item = ws_.Iface1()->CreateMeetingItem(0, 0);
    item->SetMeetingNumber(number);
    item->SetMeetingId(id);
    return item;
  }
  static ConfLaunchOptions Options(int action, const char16_t* text = u"") {
    ConfLaunchOptions options;
    options.actionKind = action;
    options.text = text;
    return options;
  }

  hux_test::ScopedFakeClock clock_;
  // The order of these members matters: runtimeDir_ needs the path of dir_, sink_ needs the
  // address of ws_, and the manager comes last so that it is made under the fake clock and
  // destroyed before what it uses.
  hux_test::ScopedDataDir dir_;
  process_test::ScopedRuntimeDir runtimeDir_{dir_.path()};
  hux_test::MemoryAppPropData store_;
  hux_test::FakeWebService ws_;
  LaunchSink sink_{&ws_};
  std::unique_ptr<CQVXConfInstanceMgr> mgr_ = std::make_unique<CQVXConfInstanceMgr>();
};

// A refused launch leaves the item with the caller, who gives it back; the parameter object never leaks.
TEST_F(ConfMgrLaunchTest, LaunchOutCodesAtTheirCauses) {
  struct Case {
    const char* name;
    // Runs on a fresh manager that has not been initialised, so "no sink" has nothing to arrange.
    std::function<void()> arrange;
    int outCode;
    // Each line holds the meeting number, a reason and the system error. Without a sink there is
    // nobody to tell, so the list is empty and only the out code speaks.
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"no sink", [] {}, CQVXConfInstanceMgr::kLaunchNoSink, {}},
      {"no parameter object",
       [&] {
         InitMgr();
         sink_.giveParams = false;
       },
       CQVXConfInstanceMgr::kLaunchNoParam,
       {"OnConfLaunchFailed 8123 11 0"}},
      {"process not started",
       [&] {
         InitMgr();
         NoProgram();
       },
       CQVXConfInstanceMgr::kLaunchProcessFailed,
       {"OnConfLaunchFailed 8123 8 " + N(ENOENT)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mgr_ = std::make_unique<CQVXConfInstanceMgr>();
    sink_.lines.clear();
    sink_.giveParams = true;
    c.arrange();
    MeetingItem* item = NewItem(8123);
    // No expected code is -1, so a code that was never written shows up.
    int out = -1;
    EXPECT_EQ(mgr_->LaunchConf(item, Options(CQVXConfInstance::kActionJoin), out), 0);
    EXPECT_EQ(out, c.outCode);
    EXPECT_EQ(sink_.Of("OnConfLaunchFailed"), c.failures);
    EXPECT_TRUE(sink_.Of("ReleaseMeetingItem").empty());
    // Exactly the item made above is left: the refused launch neither released it nor kept a copy.
    EXPECT_EQ(ws_.live_meeting_items(), 1);
    ws_.Iface1()->ReleaseMeetingItem(item);
    EXPECT_TRUE(sink_.liveParams.empty());
    EXPECT_TRUE(ChildPids().empty());
  }
  // The last round failed with ENOENT, and the manager still remembers it after the loop.
  EXPECT_EQ(mgr_->GetLastLaunchError(), ENOENT);
}

// The start owns its item on every road; the request stays the caller's when the start fails.
TEST_F(ConfMgrLaunchTest, StartOutCodesAtTheirCauses) {
  // A successful start takes over the request, so an object on the stack is only possible because
  // each start in this case must fail.
  MeetingStartRequest request;
  request.AddInvitee(u"Ann", u"a@x", u"", u"");
  int out = -1;
  EXPECT_EQ(mgr_->StartConf(&request, out, 3, 0, 0), 0);
  EXPECT_EQ(out, -1) << "without a sink the out code is untouched";

  InitMgr();
  // With 0 as third argument the start gives the same code as a missing sink, although the sink is
  // there by now, and it does report this failure.
  EXPECT_EQ(mgr_->StartConf(&request, out, 0, 77, 0), 0);
  EXPECT_EQ(out, CQVXConfInstanceMgr::kLaunchNoSink);
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"OnConfStartFailed 77 0 0"}) << "fails before any object is made";

  struct Case {
    const char* name;
    bool items;
    bool params;
    bool program;
    int outCode;
    std::vector<std::string> failures;
  };
  // When the process cannot be started, the line has two blanks in a row: its number field is
  // empty, whereas the earlier failures still report 77.
  const Case cases[] = {
      {"no meeting item", false, true, true, CQVXConfInstanceMgr::kLaunchNoParam, {"OnConfStartFailed 77 11 0"}},
      {"no parameter object", true, false, true, CQVXConfInstanceMgr::kLaunchNoParam, {"OnConfStartFailed 77 11 0"}},
      {"process not started",
       true,
       true,
       false,
       CQVXConfInstanceMgr::kLaunchProcessFailed,
       {"OnConfStartFailed  8 " + N(ENOENT)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.lines.clear();
    sink_.giveItems = c.items;
    sink_.giveParams = c.params;
    // An empty folder name means the program's usual place.
    mgr_->SetConfProgramFolder(c.program ? Hux::CStringW() : dir_.wpath() + u"/no-such-folder");
    out = -1;
    EXPECT_EQ(mgr_->StartConf(&request, out, 3, 77, 0), 0);
    EXPECT_EQ(out, c.outCode);
    EXPECT_EQ(sink_.Of("OnConfStartFailed"), c.failures);
    // A start makes its item itself, so after a failure none may be left, unlike a refused launch,
    // which leaves the caller's one.
    EXPECT_EQ(ws_.live_meeting_items(), 0);
    EXPECT_TRUE(sink_.liveParams.empty());
  }
  EXPECT_TRUE(ChildPids().empty());
}

TEST_F(ConfMgrLaunchTest, LaunchStartsTheProgramWithItsArgumentsAndFilledParameters) {
  CKeluAccountManager profile;
  // The four words form two 64-bit numbers, low word first: 5 and 0 give 5, and twice 0xffffffff
  // gives -1. Both are checked on the parameter object below.
  profile.SetOptionWords(5, 0, 0xffffffff, 0xffffffff);
  sink_.profile = &profile;
  sink_.joinName = u"Guest Name";
  sink_.credential = u"secret-cred";
  // One default is true and the other false, so a mix-up of the two or a fixed value would be
  // noticed.
  store_.Set(u"KeluChat", u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", u"true");
  store_.Set(u"KeluChat", u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_VIDEO", u"false");
  InitMgr();
  mgr_->SetScreenShareDisabled(1);

  // The number is 0, so the meeting id has to serve as the join text.
  MeetingItem* item = NewItem(0, u"mid-1");
  int out = -1;
  ASSERT_EQ(mgr_->LaunchConf(item, Options(CQVXConfInstance::kActionJoin), out), 1);
  EXPECT_EQ(out, 0);
  // After a successful launch the caller's item is already released and must not be touched again.
  EXPECT_EQ(ws_.live_meeting_items(), 0) << "the parameters keep their own copy of the item";
  std::set<int> children = ChildPids();
  ASSERT_EQ(children.size(), 1u);
  int pid = *children.begin();
  // The vector holds no user options although the profile has them; in this launch they travel
  // only in the parameter object.
  EXPECT_EQ(ArgvOf(pid), (std::vector<std::string>{BinDir() + "/Corvel", "--action=join", "--runaskvideo=TRUE "}));
  std::vector<std::string> env = ReadProcList(pid, "environ");
  EXPECT_NE(std::find(env.begin(), env.end(), "KCHAT_KELUCRED=secret-cred"), env.end());

  ASSERT_EQ(sink_.created.size(), 1u);
  ConfLaunchParam* params = sink_.created[0];
  // Checked before the object is read, because pointers in created outlive the objects.
  ASSERT_EQ(sink_.liveParams.count(params), 1u);
  EXPECT_EQ(params->GetActionType(), CQVXConfInstance::kActionJoin);
  ASSERT_NE(params->GetMeetingItem(), nullptr);
  EXPECT_EQ(U8(params->GetMeetingItem()->GetMeetingId()), "mid-1");
  EXPECT_EQ(U8(params->GetJoinText1()), "mid-1");
  EXPECT_EQ(params->GetUserOption(), 5);
  EXPECT_EQ(params->GetUserOption2(), -1);
  EXPECT_EQ(U8(params->GetUserName()), "Guest Name");
  Hux::CStringW audio, video;
  EXPECT_TRUE(params->GetRecord(u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", u"lcp.record.section.pt", audio));
  EXPECT_TRUE(params->GetRecord(u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_VIDEO", u"lcp.record.section.pt", video));
  EXPECT_EQ(U8(audio), "true");
  EXPECT_EQ(U8(video), "false");
  Hux::CStringW noShare;
  EXPECT_TRUE(params->GetRecord(u"recordkey.config.disable_screen_share", u"lcp.record.section.pt", noShare));
  EXPECT_EQ(U8(noShare), "true");
  // Each stored default reaches one launch only.
  EXPECT_EQ(U8(store_.Get(u"KeluChat", u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_AUDIO")), "");
  // Both values are gone from the settings after the launch, so a second launch would not find
  // them.
  EXPECT_EQ(U8(store_.Get(u"KeluChat", u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_VIDEO")), "");
  mgr_->Term();
}

// Call kinds 0 and 6 set the item's first start flag, 2, 4 and 5 its second, the others neither.
TEST_F(ConfMgrLaunchTest, StartFlagsFollowTheCallKind) {
  InitMgr();
  // Call kind, then the expected "flag93" and "flag75": kind 6 gives 1 and 0, kind 5 gives 0 and
  // 1, kind 3 gives 0 and 0.
  const std::vector<std::tuple<int, int, int>> cases = {{0, 1, 0}, {6, 1, 0}, {2, 0, 1}, {4, 0, 1},
                                                        {5, 0, 1}, {1, 0, 0}, {3, 0, 0}, {7, 0, 0}};
  for (const auto& [callKind, first, second] : cases) {
    SCOPED_TRACE(callKind);
    auto request = std::make_unique<MeetingStartRequest>();
    int out = -1;
    ASSERT_EQ(mgr_->StartConf(request.get(), out, 3, 0, callKind), 1);
    // After success the request belongs to the manager's side. Letting go of it only here means
    // that a failed start still frees it through the pointer.
    request.release();
    ConfLaunchParam* params = sink_.created.back();
    ASSERT_NE(params->GetLaunchMeetingItem(), nullptr);
    EXPECT_EQ(params->GetLaunchMeetingItem()->GetInt("flag93"), first);
    EXPECT_EQ(params->GetLaunchMeetingItem()->GetInt("flag75"), second);
    EXPECT_EQ(params->GetActionType(), CQVXConfInstance::kActionStart);
  }
  mgr_->Term();
}

TEST_F(ConfMgrLaunchTest, JoinByNumberWithoutItemLogsTheTextAndSavedNameIsUsed) {
  // joinName of the sink stays empty, so the name saved in the settings is the one to be used.
  store_.Set(u"KeluChat", u"com.kelu.client.saved.username.forjoin", u"Saved Name");
  InitMgr();
  int out = -1;
  // There is no item to take a number from; the text of the options stands in for it in both the
  // log line and the join text.
  ASSERT_EQ(mgr_->LaunchConf(nullptr, Options(CQVXConfInstance::kActionJoinByNumber, u"5550001"), out), 1);
  EXPECT_EQ(sink_.Of("LogConfText"), std::vector<std::string>{"LogConfText 5550001"});
  ASSERT_EQ(sink_.created.size(), 1u);
  EXPECT_EQ(U8(sink_.created[0]->GetUserName()), "Saved Name");
  EXPECT_EQ(U8(sink_.created[0]->GetJoinText1()), "5550001");
  std::set<int> children = ChildPids();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(ArgvOf(*children.begin()).at(1), "--action=joinbyno");
  mgr_->Term();
}

TEST_F(ConfMgrLaunchTest, PreloadWaitsFiveSecondsAndTheNextLaunchAdoptsIt) {
  InitMgr();
  ChildOutput output(dir_.File("preload.out"));
  output.Capture([&] {
    // The steps add up to 4499, 4999 and then 5499 ms, so the second tick is one millisecond short
    // of the five seconds and the third is past them.
    TickAfter(Hux::TimeDelta::FromMilliseconds(4499));
    TickAfter(Hux::TimeDelta::FromMilliseconds(500));
    return 0;
  });
  EXPECT_TRUE(ChildPids().empty()) << "no preload before five seconds";
  EXPECT_EQ(mgr_->FindPreloadedInstance(), nullptr);
  // The process is started inside the tick, so the tick itself has to run under Capture for the
  // child's output to reach the file.
  output.Capture([&] {
    TickAfter(Hux::TimeDelta::FromMilliseconds(500));
    return 0;
  });
  CQVXConfInstance* preloaded = mgr_->FindPreloadedInstance();
  ASSERT_NE(preloaded, nullptr);
  // A preloaded process is kept apart from the live one until a launch adopts it.
  EXPECT_EQ(mgr_->FindLiveInstance(), nullptr);
  std::set<int> children = ChildPids();
  ASSERT_EQ(children.size(), 1u);
  const int pid = *children.begin();
  EXPECT_EQ(preloaded->GetProcessId(), static_cast<uint32_t>(pid));
  EXPECT_EQ(ArgvOf(pid), (std::vector<std::string>{BinDir() + "/Corvel", "--action=preload", "--runaskvideo=TRUE "}));
  // Being started is not enough: the process first has to announce itself over its channel, which
  // takes real time and ticks.
  ASSERT_TRUE(PumpUntil([&] { return preloaded->GetState() == CQVXConfInstance::kStateAnnounced; }))
      << ::testing::PrintToString(output.Lines());

  // The next launch starts no process: the preloaded one takes the parameters.
  MeetingItem* item = NewItem(4242);
  int out = -1;
  ASSERT_EQ(mgr_->LaunchConf(item, Options(CQVXConfInstance::kActionJoin), out), 1);
  EXPECT_EQ(out, 0);
  // The same set of process ids as before proves that no process was started or replaced.
  EXPECT_EQ(ChildPids(), children);
  EXPECT_EQ(mgr_->FindPreloadedInstance(), nullptr);
  // The instance object itself changes roles, so pointers to it stay valid through the adoption.
  EXPECT_EQ(mgr_->FindLiveInstance(), preloaded);
  ASSERT_EQ(sink_.created.size(), 1u);
  EXPECT_EQ(preloaded->GetLaunchParams(0), sink_.created[0]);
  EXPECT_EQ(mgr_->GetActiveMeetingNumber(), 4242);
  EXPECT_EQ(sink_.Of("OnConfStateChanged"), std::vector<std::string>{"OnConfStateChanged 1"});
  // The adopted process receives the parameters and its selection.
  EXPECT_TRUE(PumpUntil([&] {
    return output.Has("recv 10038 UpdateLaunchConfParam") && output.Has("recv 10020 NotifyConfSelected Reason=2");
  })) << ::testing::PrintToString(output.Lines());

  // With a meeting running and no idle process, a start needs a new process; the instance owns the request.
  auto request = std::make_unique<MeetingStartRequest>();
  out = -1;
  // Captured again because this start spawns a process, unlike the launch above.
  ASSERT_EQ(output.Capture([&] { return mgr_->StartConf(request.get(), out, 3, 0, 3); }), 1);
  request.release();
  EXPECT_EQ(out, 0);
  EXPECT_EQ(ChildPids().size(), 2u);
}

// Every start of a process asks the application for the profile once, so the profile requests count the tries.
TEST_F(ConfMgrLaunchTest, FailedPreloadsStopAfterFourUntilTheSettingsAreOpened) {
  InitMgr();
  NoProgram();
  std::vector<int> triesAfterEachSecond;
  for (int second = 1; second <= 10; ++second) {
    TickAfter(Hux::TimeDelta::FromSeconds(1));
    triesAfterEachSecond.push_back(sink_.profileRequests);
  }
  // Seconds one to four lie within the five-second wait. From the fifth on there is one try per
  // tick, giving 1, 2, 3 and 4, and then the count stays at 4.
  EXPECT_EQ(triesAfterEachSecond, (std::vector<int>{0, 0, 0, 0, 1, 2, 3, 4, 4, 4}));
  EXPECT_EQ(mgr_->GetLastLaunchError(), ENOENT);
  // Opening the meeting settings from the application lets preloading try again.
  EXPECT_EQ(mgr_->SendStartSettingToMeeting(1, 0, 0, 0), 0);
  TickAfter(Hux::TimeDelta::FromSeconds(1));
  EXPECT_EQ(sink_.profileRequests, 5);
  EXPECT_TRUE(ChildPids().empty());
}

// A preload that dies at once counts as an early death; after four, no more preloads are started.
TEST_F(ConfMgrLaunchTest, APreloadThatCrashesAtOnceIsRestartedOnlyFourTimes) {
  InitMgr();
  const std::string folder = dir_.File("crashing");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // /bin/false can be started but ends at once with a failure, so this goes through the death of a
  // running process and not through a failed start.
  ASSERT_EQ(::symlink("/bin/false", (folder + "/Corvel").c_str()), 0);
  mgr_->SetConfProgramFolder(Hux::FromUtf8(folder));
  // 60 steps of 500 ms make 30 seconds of fake time, far more than the five-second wait and four
  // tries need, so a fifth try would have had its chance.
  for (int i = 0; i < 60; ++i) {
    TickAfter(Hux::TimeDelta::FromMilliseconds(500));
    // Give the started process the time to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(sink_.profileRequests, 4);
  EXPECT_EQ(mgr_->FindPreloadedInstance(), nullptr);
}

// Nothing is preloaded while the application has an action pending.
TEST_F(ConfMgrLaunchTest, PreloadingWaitsWhileAnActionIsPending) {
  InitMgr();
  NoProgram();
  sink_.pendingAction = 1;
  // Eight seconds are more than the preload wait, so only the pending action can be holding it
  // back.
  for (int second = 0; second < 8; ++second) TickAfter(Hux::TimeDelta::FromSeconds(1));
  EXPECT_EQ(sink_.profileRequests, 0);
  sink_.pendingAction = 0;
  // One further tick is enough: the wait has already run out and does not begin anew when the
  // action is done.
  TickAfter(Hux::TimeDelta::FromSeconds(1));
  EXPECT_EQ(sink_.profileRequests, 1);
}

// The stored "need elevator" setting sends a plain launch through the elevation helper first; without a helper
// beside the program that attempt marks the helper broken.
TEST_F(ConfMgrLaunchTest, NeedElevatorSettingTriesTheHelper) {
  for (const char16_t* need : {u"0", u"1"}) {
    ResetElevatorBrokenCache();
    // The cache is reset and the stored mark set to "0" in both rounds, so a mark seen afterwards
    // comes from this round's launch.
    store_.Set(u"KeluChat", u"dbrecord.key.elevator.broken", u"0");
    store_.Set(u"KeluChat", u"dbrecord.key.need_elevator", need);
    auto mgr = std::make_unique<CQVXConfInstanceMgr>();
    mgr->Init(&sink_, nullptr, nullptr);
    mgr->SetConfProgramFolder(dir_.wpath() + u"/no-such-folder");
    int out = -1;
    MeetingItem* item = NewItem(77);
    // The launch fails in both rounds because the program is missing; only the mark tells whether
    // the helper was tried.
    EXPECT_EQ(mgr->LaunchConf(item, Options(CQVXConfInstance::kActionJoin), out), 0);
    ws_.Iface1()->ReleaseMeetingItem(item);
    EXPECT_EQ(IsElevatorBroken(), need[0] == u'1' ? 1 : 0) << Hux::ToUtf8String(Hux::CStringW(need));
    mgr->Term();
  }
}

TEST_F(ConfMgrLaunchTest, RefusingPreloadedProcessAnswersFour) {
  InitMgr();
  TickAfter(Hux::TimeDelta::FromSeconds(5));
  CQVXConfInstance* preloaded = mgr_->FindPreloadedInstance();
  ASSERT_NE(preloaded, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return preloaded->GetState() == CQVXConfInstance::kStateAnnounced; }));
  // The stand-in stays silent after its start: after four missed intervals it counts as hung.
  for (int i = 0; i < 5; ++i) TickAfter(Hux::TimeDelta::FromSeconds(10));
  // A hung preload is reported but keeps its place, and so the next launch runs into it.
  ASSERT_EQ(mgr_->FindPreloadedInstance(), preloaded);
  ASSERT_FALSE(sink_.Of("OnConfLaunchError").empty());

  MeetingItem* item = NewItem(99);
  int out = -1;
  EXPECT_EQ(mgr_->LaunchConf(item, Options(CQVXConfInstance::kActionJoin), out), 0);
  EXPECT_EQ(out, CQVXConfInstanceMgr::kLaunchPreloadRefused);
  // A launch tells of this refusal only through its out code, while the start below also reports
  // it to the sink.
  EXPECT_TRUE(sink_.Of("OnConfLaunchFailed").empty());
  EXPECT_EQ(ws_.live_meeting_items(), 1);
  ws_.Iface1()->ReleaseMeetingItem(item);

  MeetingStartRequest request;
  out = -1;
  EXPECT_EQ(mgr_->StartConf(&request, out, 3, 0, 0), 0);
  EXPECT_EQ(out, CQVXConfInstanceMgr::kLaunchPreloadRefused);
  EXPECT_EQ(sink_.Of("OnConfStartFailed"), std::vector<std::string>{"OnConfStartFailed  12 0"});
  // The start has given back the item it made itself; the launch above left its item to the
  // caller.
  EXPECT_EQ(ws_.live_meeting_items(), 0);
  EXPECT_TRUE(sink_.liveParams.empty());
  // The refused calls did not start a process in place of the hung one.
  EXPECT_EQ(ChildPids().size(), 1u);
}

// A whole meeting of the stand-in: its start brings it the launch parameters, its statuses reach the application.
TEST_F(ConfMgrLaunchTest, StandInMeetingReportsItsStatesToTheApplication) {
  // The steps run in order, and "wait" holds the process until that message arrives: 10038 brings
  // the launch parameters and 10022 the request to leave. So the statuses cannot come before the
  // parameters.
  setenv("KCHAT_FAKE_CONFAPP_SCRIPT", "start;wait 10038;status 2;status 12;wait 10022;status 13;stop;exit 0", 1);
  sink_.credential = u"cred-1";
  InitMgr();
  ChildOutput output(dir_.File("meeting.out"));
  auto request = std::make_unique<MeetingStartRequest>();
  request->AddInvitee(u"Ann", u"a@x", u"", u"");
  int out = -1;
  ASSERT_EQ(output.Capture([&] { return mgr_->StartConf(request.get(), out, 3, 0, 0); }), 1);
  request.release();
  EXPECT_EQ(out, 0);
  CQVXConfInstance* live = mgr_->FindLiveInstance();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(ArgvOf(static_cast<int>(live->GetProcessId())),
            (std::vector<std::string>{BinDir() + "/Corvel", "--action=start", "--runaskvideo=TRUE "}));

  ASSERT_TRUE(PumpUntil([&] { return !sink_.Of("OnConfStateChanged 2").empty(); }))
      << ::testing::PrintToString(output.Lines()) << ::testing::PrintToString(sink_.lines);
  EXPECT_TRUE(output.Has("args action=start runaskvideo=TRUE "));
  EXPECT_TRUE(output.Has("recv 10038 UpdateLaunchConfParam B64String={"));
  // The manager's own state has to agree with what it reported to the sink.
  EXPECT_EQ(mgr_->GetConfBusyState(), CQVXConfInstanceMgr::kStateInMeeting);

  // The "9" given here has to arrive in the process as the reason, which the last check of this
  // case looks for.
  EXPECT_EQ(mgr_->LeaveLiveMeeting(Hux::CStringW(), u"9"), 1);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Of("OnConfStateChanged 0").empty(); }))
      << ::testing::PrintToString(output.Lines()) << ::testing::PrintToString(sink_.lines);
  // A start, unlike a launch, leaves the state to the meeting process's own reports.
  EXPECT_EQ(sink_.Of("OnConfStateChanged"), (std::vector<std::string>{"OnConfStateChanged 2", "OnConfStateChanged 0"}));
  EXPECT_TRUE(output.Has("recv 10022 NotifyLeaveConf Reason=9"));
}

// A meeting process that leaves and ends at once: the end may be seen before its last statuses are handled, and
// must not read as a crash.
TEST_F(ConfMgrLaunchTest, AProcessThatEndsRightAfterLeavingIsNotRecovered) {
  setenv("KCHAT_FAKE_CONFAPP_SCRIPT", "start;wait 10038;status 2;status 12;wait 10022;status 13;stop;exit 0", 1);
  InitMgr();
  ChildOutput output(dir_.File("meeting.out"));
  auto request = std::make_unique<MeetingStartRequest>();
  request->AddInvitee(u"Ann", u"a@x", u"", u"");
  int out = -1;
  ASSERT_EQ(output.Capture([&] { return mgr_->StartConf(request.get(), out, 3, 0, 0); }), 1);
  request.release();
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Of("OnConfStateChanged 2").empty(); }));
  CQVXConfInstance* live = mgr_->FindLiveInstance();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(mgr_->LeaveLiveMeeting(Hux::CStringW(), u"9"), 1);
  // The process ends while nothing has handled what it said last.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Deliberately does not tick: OnIdle would drain the channel, and the last statuses would then
  // be handled before the end of the process is seen.
  while (live->IsProcessRunning() == 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(live->IsProcessRunning(), 1);
  // Runs only the check for ended processes, so the end is noticed while the statuses still wait
  // unread.
  conf_test::Access::CheckInstances(*mgr_, Hux::Time::Now());
  // The ticks now deliver those statuses, and the state must go to 0 as after an ordinary leave.
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Of("OnConfStateChanged 0").empty(); }))
      << ::testing::PrintToString(output.Lines()) << ::testing::PrintToString(sink_.lines);
  EXPECT_EQ(conf_test::Access::RecoveryCount(*mgr_), 0);
  EXPECT_TRUE(sink_.Of("OnConfRelaunchBegin").empty());
}

// The application object as the host program drives it, with the launch-parameter objects its web-service module
// hands out.
class HostApp : public CQVPTAppVaz {
 public:
  // Answers 1 so that meetings can be started without a sign-in.
  int HasUsableAccount() override { return 1; }
  CQVPTDataHelper* GetPTDataHelper() override { return &helper; }
  // Made and deleted without tracking, so the check for returned parameter objects in the base
  // fixture does not cover this class.
  ConfLaunchParam* CreateLaunchParam() override { return new ConfLaunchParam(); }
  void ReleaseLaunchParam(ConfLaunchParam* params) override { delete params; }
  Hux::CStringW& GetWebServiceString(Hux::CStringW& out) override {
    out = u"host-cred";
    return out;
  }
  CQVPTDataHelper helper;
};

class HostAppLaunchTest : public ConfMgrLaunchTest {
 protected:
  // The base setup comes first, since it installs the settings store and sets a script that is
  // replaced here. The application itself is the sink of its own manager; mgr_ of the base fixture
  // stays uninitialised.
  void SetUp() override {
    ConfMgrLaunchTest::SetUp();
    setenv("KCHAT_FAKE_CONFAPP_SCRIPT", "start;wait 10038;status 12;wait 10022;status 13;stop;exit 0", 1);
    app_ = std::make_unique<HostApp>();
    app_->AttachWebService(&ws_);
    app_->SetUISink(&ui_);
    app_->ConfInstanceMgr().Init(app_.get(), nullptr, nullptr);
  }
  // The manager ends while the UI sink is still attached. The sink is then detached and the
  // application destroyed, before the base fixture kills left-over children and removes the
  // settings store.
  void TearDown() override {
    app_->ConfInstanceMgr().Term();
    app_->SetUISink(nullptr);
    app_.reset();
    ConfMgrLaunchTest::TearDown();
  }
  // Needed beside PumpUntil because that one ticks mgr_ and not the application's manager.
  bool PumpAppUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      app_->ConfInstanceMgr().OnIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool UIHas(const std::string& line) {
    for (const auto& l : ui_.Lines()) {
      // Compares whole lines, so "OnPTAppEvent 22 2" does not match an event whose number merely
      // begins with 2.
      if (l == line) return true;
    }
    return false;
  }

  hux_test::RecordingUISink ui_;
  std::unique_ptr<HostApp> app_;
};

TEST_F(HostAppLaunchTest, InstantMeetingRunsTheStandIn) {
  ChildOutput output(dir_.File("instant.out"));
  // Without contacts or a meeting number this is an instant meeting.
  EXPECT_EQ(output.Capture([&] { return app_->StartMeetingWithContacts({}, {}, Hux::CStringW(), 0, 0); }),
            CQVPTApp::kMeetingHandedOver);
  CQVXConfInstance* live = app_->ConfInstanceMgr().FindLiveInstance();
  ASSERT_NE(live, nullptr);
  const int pid = static_cast<int>(live->GetProcessId());
  // Unlike in the cases with LaunchSink, the arguments here end with both user options, each 0.
  EXPECT_EQ(ArgvOf(pid), (std::vector<std::string>{BinDir() + "/Corvel", "--action=start", "--runaskvideo=TRUE ",
                                                   "--useroption=0", "--useroption2=0"}));
  std::vector<std::string> env = ReadProcList(pid, "environ");
  EXPECT_NE(std::find(env.begin(), env.end(), "KCHAT_KELUCRED=host-cred"), env.end());
  // The script sends status 12 but no status 2, so status 12 alone is enough to bring the
  // application to state 2.
  ASSERT_TRUE(PumpAppUntil([&] { return UIHas("OnPTAppEvent 22 2"); }))
      << ::testing::PrintToString(output.Lines()) << ::testing::PrintToString(ui_.Lines());
  EXPECT_EQ(app_->GetMeetingState(), CQVXConfInstanceMgr::kStateInMeeting);
  EXPECT_EQ(app_->LeaveMeeting(Hux::CStringW(), u"Leave"), CQVPTApp::kMeetingHandedOver);
  ASSERT_TRUE(PumpAppUntil([&] { return UIHas("OnPTAppEvent 22 0"); })) << ::testing::PrintToString(ui_.Lines());
}

TEST_F(HostAppLaunchTest, JoinByNumberRunsTheStandIn) {
  MeetingItem* item = ws_.Iface1()->CreateMeetingItem(0, 0);
  // Larger than 32 bits can hold (4294967295), so a number cut short on its way would show in the
  // check of the active number.
  item->SetMeetingNumber(9876543210);
  ChildOutput output(dir_.File("join.out"));
  // Capture needs a value back, hence the lambda that returns 0. Whether the join worked is judged
  // by the live instance.
  output.Capture([&] {
    app_->JoinMeetingWithParams(item, 1, 0);
    return 0;
  });
  CQVXConfInstance* live = app_->ConfInstanceMgr().FindLiveInstance();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(ArgvOf(static_cast<int>(live->GetProcessId())).at(1), "--action=join");
  EXPECT_EQ(app_->GetActiveMeetingNumber(), 9876543210);
  EXPECT_EQ(ws_.live_meeting_items(), 0) << "the launch parameters keep their own copy";
  ASSERT_TRUE(PumpAppUntil([&] { return UIHas("OnPTAppEvent 22 2"); }))
      << ::testing::PrintToString(output.Lines()) << ::testing::PrintToString(ui_.Lines());
  EXPECT_TRUE(output.Has("recv 10038 UpdateLaunchConfParam"));
}

// A start without a meeting number takes the personal number when the meeting manager always uses it; a started
// meeting with invitees counts one call sent, a failed or invitee-less one none.
TEST_F(ConfMgrLaunchTest, StartMarksPersonalNumberAndCountsSentCalls) {
  HostApp app;  // the meeting manager the start road asks
  MetricsCacheCollector metrics;
  mgr_->Init(&sink_, nullptr, &metrics);
  struct Case {
    const char* name;
    int alwaysPMI;
    int64_t number;
    bool invitee;
    bool program;
    int started;
    // Expected mark on the item: 1 only when the setting is on and the number is 0. With the
    // setting on and number 77 the mark stays 0.
    int64_t personalMark;
    // Calls added by this round alone, whereas the counter itself runs on.
    uint64_t callsSent;
  };
  const Case cases[] = {
      {"always PMI, no number", 1, 0, false, true, 1, 1, 0},
      {"always PMI, own number", 1, 77, false, true, 1, 0, 0},
      {"no PMI setting", 0, 0, false, true, 1, 0, 0},
      {"started with an invitee", 0, 77, true, true, 1, 0, 1},
      {"failed with an invitee", 0, 77, true, false, 0, 0, 0},
  };
  // The metrics object lives through the whole loop, so the counter is compared with a running
  // sum: 0 for three rounds, 1 after the fourth, and still 1 after the failed fifth.
  uint64_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.GetMeetingMgr()->SetAlwaysUsePMI(c.alwaysPMI);
    mgr_->SetConfProgramFolder(c.program ? Hux::CStringW() : dir_.wpath() + u"/no-such-folder");
    auto request = std::make_unique<MeetingStartRequest>();
    if (c.invitee) request->AddInvitee(u"Ann", u"a@x", u"", u"");
    const size_t before = sink_.created.size();
    int out = -1;
    ASSERT_EQ(mgr_->StartConf(request.get(), out, 3, c.number, 0), c.started);
    // After a failure the request still belongs to this case, and the pointer deletes it at the
    // end of the round.
    if (c.started) request.release();
    sent += c.callsSent;
    EXPECT_EQ(metrics.LiveCache().Get(MetricsCounter::kCallSent), sent);
    // After a failed start the parameter object has already been given back and deleted, so the
    // last entry of created must not be read.
    if (!c.started) continue;
    ASSERT_EQ(sink_.created.size(), before + 1);
    ASSERT_NE(sink_.created.back()->GetLaunchMeetingItem(), nullptr);
    EXPECT_EQ(sink_.created.back()->GetLaunchMeetingItem()->GetInt("usePersonalNumber"), c.personalMark);
  }
  mgr_->Term();
}

}  // namespace

namespace {

// The stand-in is killed in its meeting: the first two ends relaunch it with the recovery action, which joins
// the meeting again; the third end of the same meeting is not recovered.
TEST_F(ConfMgrLaunchTest, AKilledMeetingProcessIsRecoveredTwiceThenNotAgain) {
  // The process never leaves by itself: it enters the meeting and waits, so that only the kill
  // ends it. The relaunched processes inherit the same script.
  setenv("KCHAT_FAKE_CONFAPP_SCRIPT", "start;wait 10038;status 2;status 12;wait-close;exit 0", 1);
  InitMgr();
  auto request = std::make_unique<MeetingStartRequest>();
  int out = -1;
  ASSERT_EQ(mgr_->StartConf(request.get(), out, 3, 5551234, 0), 1);  // a meeting that can be found again
  request.release();
  for (int round = 1; round <= 3; ++round) {
    CQVXConfInstance* live = nullptr;
    // The instance is looked up anew on each tick, because a recovery may put another one in its
    // place. Waiting for the meeting matters, since the kill is meant to hit a process that is in
    // its meeting.
    ASSERT_TRUE(PumpUntil([&] {
      live = mgr_->FindLiveInstance();
      return live && live->IsInMeeting();
    })) << round << ::testing::PrintToString(sink_.lines);
    const int pid = static_cast<int>(live->GetProcessId());
    // The process of round one came from the start itself; those of rounds two and three come from
    // a recovery.
    if (round > 1) {
      std::vector<std::string> argv = ArgvOf(pid);
      ASSERT_GE(argv.size(), 2u);
      EXPECT_EQ(argv[1], "--action=recovery") << round;
    }
    // Leaves only this round's lines, so the counts below, including those after the loop, speak
    // of a single end.
    sink_.lines.clear();
    // A recovered process that ends within its first minute is not recovered again: this one ran longer.
    clock_.Advance(Hux::TimeDelta::FromSeconds(61));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Reaps the process, so its end is certain before the manager checks for it.
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    // The end is judged once the channel has read what the process sent before it died (a few checks at most).
    for (int check = 0; check < 6 && sink_.Of("OnConfRelaunchBegin").empty(); ++check) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      TickAfter(Hux::TimeDelta::FromMilliseconds(500));
    }
    // The third round is judged after the loop: it too has one begin line, but no live instance
    // follows.
    if (round < 3) {
      EXPECT_EQ(sink_.Of("OnConfRelaunchBegin").size(), 1u) << round;
      EXPECT_TRUE(sink_.Of("OnConfRelaunchFailed").empty()) << round;
      EXPECT_NE(mgr_->FindLiveInstance(), nullptr) << round;
    }
  }
  // Told that a recovery begins, then nothing more.
  EXPECT_EQ(sink_.Of("OnConfRelaunchBegin").size(), 1u);
  EXPECT_TRUE(sink_.Of("OnConfRelaunchFailed").empty());
  EXPECT_EQ(mgr_->FindLiveInstance(), nullptr);
}

}  // namespace

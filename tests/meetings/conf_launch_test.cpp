// The meeting process's command line and its start as a real process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hux/dynamic_library.h"
#include "hux/process.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_command_line.h"
#include "meetings/conf_launcher.h"
#include "memory_app_prop_data.h"
#include "process_test_util.h"
#include "scoped_data_dir.h"
#include "scoped_env.h"

namespace {

using process_test::BinDir;
using process_test::ReadProcList;

// Checks how the inputs of a meeting process become its command line, and how that command line
// becomes a running process, plainly or through the elevation helper library. The first cases only
// compare text, arguments and environment. The launch cases start real children, read them back
// through /proc, then kill them and close their handles. The launch cases share a fixture with an
// in-memory settings store, because the mark for a broken helper lives both in the settings and in
// a process-wide cache. That cache has to be reset whenever a case wants the stored mark to be
// read again.
std::string Text(const ConfCommandLine& line) { return Hux::ToUtf8String(line.GetText()); }

// Polls 500 times with 10 ms between, so about five seconds. Only the answer 0 counts as ended; an
// error answer such as -1 runs out the time and gives false.
bool WaitEnded(int pidfd) {
  for (int i = 0; i < 500; ++i) {
    if (Hux::IsProcessRunning(pidfd) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ConfCommandLineTest, ActionNames) {
  // Five numbers (5, 7, 8, 10 and 11) share the name "reconnect", so a name cannot be mapped back
  // to its number. Gaps such as 9 and 13, and negative numbers, fall back to "unknown".
  const std::pair<int, const char*> cases[] = {
      {0, "unknown"},    {1, "start"},      {2, "join"},      {3, "acceptcall"}, {4, "joinbyno"},
      {5, "reconnect"},  {6, "recovery"},   {7, "reconnect"}, {8, "reconnect"},  {9, "unknown"},
      {10, "reconnect"}, {11, "reconnect"}, {12, "preload"},  {13, "unknown"},   {-1, "unknown"},
  };
  for (const auto& [action, name] : cases)
    EXPECT_EQ(Hux::ToUtf8String(Hux::CStringW(ConfCommandLine::ActionName(action))), name) << action;
}

TEST(ConfCommandLineTest, GoldenTexts) {
  ConfCommandLineInputs preload;
  preload.action = 12;
  EXPECT_EQ(Text(ConfCommandLine::Make(u"/opt/kchat", preload)),
            "/opt/kchat/Corvel  --action=preload --runaskvideo=TRUE ");

  ConfCommandLineInputs start;
  start.action = 1;
  start.hasUserOptions = 1;
  // This is 2^53 + 1, which a double cannot hold: a detour through floating point would print
  // 9007199254740992.
  start.userOption = 9007199254740993;
  start.userOption2 = -42;
  start.hasMessenger = 1;
  start.credential = u"secret-token";
  // The folder contains a blank. The text form shows it without quotes, so only the argument
  // vector tells where the first argument ends.
  ConfCommandLine line = ConfCommandLine::Make(u"/opt/k chat", start);
  // The credential stays off the command line and travels in the environment.
  EXPECT_EQ(Text(line),
            "/opt/k chat/Corvel  --action=start --runaskvideo=TRUE  --useroption=9007199254740993 "
            "--useroption2=-42 --haskeluim=1");
  // The blank after TRUE belongs to the argument itself, so it has to survive in the vector and
  // not only in the text.
  EXPECT_EQ(line.GetArgv(),
            (std::vector<std::string>{"/opt/k chat/Corvel", "--action=start", "--runaskvideo=TRUE ",
                                      "--useroption=9007199254740993", "--useroption2=-42", "--haskeluim=1"}));
  EXPECT_EQ(line.GetEnvironment(), std::vector<std::string>{"KCHAT_KELUCRED=secret-token"});

  // A data value with blanks stays one argument.
  ConfCommandLineInputs join;
  join.action = 2;
  // The value contains something that looks like another option. It must neither split into a
  // second argument nor be taken for a credential, which is why the environment is expected to be
  // empty below.
  join.data = u"a b --kelucred=x";
  ConfCommandLine joinLine = ConfCommandLine::Make(u"/d", join);
  EXPECT_EQ(Text(joinLine), "/d/Corvel  --action=join --runaskvideo=TRUE  --data=a b --kelucred=x");
  EXPECT_EQ(joinLine.GetArgv().back(), "--data=a b --kelucred=x");
  EXPECT_TRUE(joinLine.GetEnvironment().empty());
}

class ConfLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store installed before is kept so that TearDown can put it back. The cache is reset
    // after the new store is in place, so the next question about the helper reads this store.
    previous_ = Hux::GetKeluAppPropData();
    Hux::HostInstallKeluAppPropData(&store_);
    ResetElevatorBrokenCache();
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the global pointer no longer refers to store_ when
    // that goes away.
    Hux::HostInstallKeluAppPropData(previous_);
    ResetElevatorBrokenCache();
  }

  // Has to stay declared before runtimeDir_, whose initializer already uses this folder's path.
  hux_test::ScopedDataDir dataDir_;
  // The stand-in waits for its channel in a runtime folder no other test touches.
  process_test::ScopedRuntimeDir runtimeDir_{dataDir_.path()};
  hux_test::MemoryAppPropData store_;
  kelu_data::IKeluAppPropData* previous_ = nullptr;
};

TEST_F(ConfLauncherTest, StartsTheStandInWithTheArgumentVectorAndCredential) {
  ConfCommandLineInputs inputs;
  inputs.action = 1;
  inputs.hasUserOptions = 1;
  inputs.userOption = -7;
  inputs.userOption2 = 8;
  inputs.hasMessenger = 1;
  inputs.credential = u"cred value";
  ConfCommandLine line = ConfCommandLine::Make(Hux::FromUtf8(BinDir()), inputs);
  int elevate = 0;
  LaunchResult result;
  ASSERT_EQ(LaunchConfProcess(line, elevate, result), 1);
  // The handle is a file descriptor for the process, so 0 would be valid and only negative values
  // mean failure.
  ASSERT_GE(result.processHandle, 0);
  EXPECT_EQ(result.launchError, 0);
  EXPECT_EQ(result.startedElevated, 0);
  int pid = static_cast<int>(result.processId);
  // The parent resumes while the kernel still sets up the new program's arguments.
  std::vector<std::string> argv;
  // Waits at most about one second. If the arguments never show up, the comparison below fails
  // with an empty vector.
  for (int i = 0; i < 100 && argv.empty(); ++i) {
    argv = ReadProcList(pid, "cmdline");
    if (argv.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(argv, line.GetArgv());
  std::vector<std::string> env = ReadProcList(pid, "environ");
  EXPECT_NE(std::find(env.begin(), env.end(), "KCHAT_KELUCRED=cred value"), env.end());
  EXPECT_EQ(Hux::IsProcessRunning(result.processHandle), 1);
  kill(pid, SIGKILL);
  EXPECT_TRUE(WaitEnded(result.processHandle));
  // The handle belongs to the caller of the launch, even after the process has ended.
  close(result.processHandle);
}

TEST_F(ConfLauncherTest, MissingProgramReportsTheError) {
  ConfCommandLineInputs inputs;
  inputs.action = 2;
  // The folder does not exist, so starting the program fails with ENOENT and the result must name
  // no process: handle -1 and id 0.
  ConfCommandLine line = ConfCommandLine::Make(u"/nonexistent-kchat-folder", inputs);
  int elevate = 0;
  LaunchResult result;
  EXPECT_EQ(LaunchConfProcess(line, elevate, result), 0);
  EXPECT_EQ(result.launchError, ENOENT);
  EXPECT_EQ(result.processHandle, -1);
  EXPECT_EQ(result.processId, 0u);
}

// Without the helper library every elevated start marks the helper broken and starts a plain process.
TEST_F(ConfLauncherTest, ElevatedStartWithoutHelperFallsBack) {
  ConfCommandLineInputs inputs;
  inputs.action = 12;
  ConfCommandLine line = ConfCommandLine::Make(Hux::FromUtf8(BinDir()), inputs);
  // The first round finds no helper beside the program and sets the mark; the second starts with
  // the mark already set. Both must end in a plain process.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int elevate = 1;
    LaunchResult result;
    ASSERT_EQ(LaunchConfProcess(line, elevate, result), 1) << attempt;
    EXPECT_EQ(result.startedElevated, 0);
    EXPECT_EQ(IsElevatorBroken(), 1);
    EXPECT_EQ(Hux::ToUtf8String(store_.Get(u"KeluChat", u"dbrecord.key.elevator.broken")), "1");
    kill(static_cast<int>(result.processId), SIGKILL);
    EXPECT_TRUE(WaitEnded(result.processHandle));
    close(result.processHandle);
  }
}

// The elevation helper's road, through the stand-in helper library laid beside the stand-in meeting program.
class ElevatedLaunchTest : public ConfLauncherTest {
 protected:
  // Lays links to the program and the helper side by side in a folder of its own. The real program
  // folder keeps no helper beside the program, which the fallback case relies on.
  void SetUp() override {
    ConfLauncherTest::SetUp();
    folder_ = dataDir_.File("program");
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(::symlink((BinDir() + "/Corvel").c_str(), (folder_ + "/Corvel").c_str()), 0);
    ASSERT_EQ(::symlink((BinDir() + "/elevation_helper/libMrvShare.so").c_str(), (folder_ + "/libMrvShare.so").c_str()),
              0);
  }
  // Reads the whole log anew on each call. When the helper was never called there is no file, and
  // the result is an empty string.
  std::string Report() {
    std::ifstream in(report_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string folder_;
  // Can use dataDir_ here because members of the base class are constructed first.
  std::string report_ = dataDir_.File("helper.log");
};

TEST_F(ElevatedLaunchTest, EachAnswerOfTheHelperTakesItsRoadAndTheCredentialTravelsOnBoth) {
  struct Case {
    const char* what;
    const char* flags;
    const char* prepare;
    const char* launch;
    bool brokenBefore;
    int elevated;
    bool brokenAfter;
    // Compared as a prefix only: what follows "launch " on its line is left open.
    const char* report;
  };
  // In "prepare fails" the log stops after "prepare", no elevated start is reported and the mark
  // is set, yet the launch still succeeds with a plain process. With the mark set beforehand the
  // helper is still queried, but neither prepared nor launched.
  const Case cases[] = {
      {"the helper starts it", "1", "0", "ok", false, 1, false, "query\nprepare\nlaunch "},
      {"no query answer: straight to the launch", "2", "0", "ok", false, 1, false, "query\nlaunch "},
      {"prepare fails", "1", "1", "ok", false, 0, true, "query\nprepare\n"},
      {"launch fails", "4", "0", "fail", false, 0, true, "query\nprepare\nlaunch "},
      {"marked broken before", "1", "0", "ok", true, 0, true, "query\n"},
  };
  for (const Case& c : cases) {
    // Each round needs the cache emptied, or the launch would go by the mark the round before left
    // behind.
    ResetElevatorBrokenCache();
    store_.Set(u"KeluChat", u"dbrecord.key.elevator.broken", c.brokenBefore ? u"1" : u"0");
    ::unlink(report_.c_str());
    hux_test::ScopedEnv flags("KCHAT_FAKE_MRV_FLAGS", c.flags);
    hux_test::ScopedEnv prepare("KCHAT_FAKE_MRV_PREPARE", c.prepare);
    hux_test::ScopedEnv launch("KCHAT_FAKE_MRV_LAUNCH", c.launch);
    hux_test::ScopedEnv report("KCHAT_FAKE_MRV_REPORT", report_.c_str());

    ConfCommandLineInputs inputs;
    inputs.action = 2;
    inputs.credential = u"cred-value";
    ConfCommandLine line = ConfCommandLine::Make(Hux::FromUtf8(folder_), inputs);
    int elevate = 1;
    LaunchResult result;
    ASSERT_EQ(LaunchConfProcess(line, elevate, result), 1) << c.what;
    EXPECT_EQ(result.startedElevated, c.elevated) << c.what;
    EXPECT_EQ(IsElevatorBroken(), c.brokenAfter ? 1 : 0) << c.what;
    std::string got = Report();
    EXPECT_EQ(got.substr(0, std::string(c.report).size()), c.report) << c.what;
    // Searches the whole log, not just the compared prefix, since the launch line is where a
    // credential would show up.
    EXPECT_EQ(got.find("cred-value"), std::string::npos) << c.what;
    ASSERT_GE(result.processHandle, 0) << c.what;
    int pid = static_cast<int>(result.processId);
    std::vector<std::string> env;
    // Waits for the credential itself and not just for a non-empty list: until the new program is
    // set up, the process may still show the environment it was started from.
    for (int i = 0; i < 100 && std::find(env.begin(), env.end(), "KCHAT_KELUCRED=cred-value") == env.end(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      env = ReadProcList(pid, "environ");
    }
    EXPECT_NE(std::find(env.begin(), env.end(), "KCHAT_KELUCRED=cred-value"), env.end()) << c.what;
    kill(pid, SIGKILL);
    EXPECT_TRUE(WaitEnded(result.processHandle)) << c.what;
    close(result.processHandle);
  }
}

TEST(DynamicLibraryTest, LoadsByAbsolutePathOnlyAndMapsTheFileName) {
  // The ending is matched without regard to case. A bare ".dll" has no stem to build a name from
  // and stays as it is, as does a name without that ending.
  EXPECT_EQ(Hux::DynamicLibrary::NativeFileName("MrvShare.dll"), "libMrvShare.so");
  EXPECT_EQ(Hux::DynamicLibrary::NativeFileName("X.DLL"), "libX.so");
  EXPECT_EQ(Hux::DynamicLibrary::NativeFileName(".dll"), ".dll");
  EXPECT_EQ(Hux::DynamicLibrary::NativeFileName("libz.so"), "libz.so");
  Hux::DynamicLibrary lib;
  const Hux::CStringW helperFolder = Hux::FromUtf8(BinDir() + "/elevation_helper");
  EXPECT_FALSE(lib.Load(u"elevation_helper", u"MrvShare.dll"));  // relative
  // This path would lead to the existing library, but the file name may not carry folders of its
  // own.
  EXPECT_FALSE(lib.Load(helperFolder, u"../elevation_helper/MrvShare.dll"));
  ASSERT_TRUE(lib.Load(helperFolder, u"MrvShare.dll"));
  EXPECT_NE(lib.Symbol("mrv_create_helper"), nullptr);
  EXPECT_EQ(lib.Symbol("no_such_symbol"), nullptr);
  lib.Unload();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.Symbol("mrv_create_helper"), nullptr);
}

// The first question caches 0, so the stored "1" goes unseen until the cache is reset.
TEST_F(ConfLauncherTest, BrokenFlagIsReadOnceFromTheSetting) {
  EXPECT_EQ(IsElevatorBroken(), 0);
  store_.Set(u"KeluChat", u"dbrecord.key.elevator.broken", u"1");
  EXPECT_EQ(IsElevatorBroken(), 0);  // cached
  ResetElevatorBrokenCache();
  EXPECT_EQ(IsElevatorBroken(), 1);
}

TEST(ProcessTest, BadHandleAndEmptyPath) {
  // -1 is a third answer beside 1 for running and 0 for ended, so callers must not treat it as a
  // truth value.
  EXPECT_EQ(Hux::IsProcessRunning(-1), -1);
  Hux::SpawnedProcess process;
  EXPECT_EQ(Hux::SpawnProcess("", {}, {}, &process), 0);
  EXPECT_EQ(process.pidfd, -1);
}

}  // namespace

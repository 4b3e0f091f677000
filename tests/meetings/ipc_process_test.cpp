// The stand-in meeting process, started as a real process, talks to a meeting instance over its channel.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conf_instance_doubles.h"
#include "fake_clock.h"
#include "fake_web_service.h"
#include "fake_web_service_module.h"
#include "hux/mq_registry.h"
#include "hux/program_name.h"
#include "ipc_test_peer.h"
#include "meetings/conf_check_result.h"
#include "meetings/conf_instance.h"
#include "meetings/ipc_listener.h"
#include "scoped_data_dir.h"

extern char** environ;

namespace {

using conf_test::FakeInstanceHost;
using conf_test::RecordingInstanceSink;

// Finds the folder that holds the programs to start. KCHAT_BIN_DIR wins when set; otherwise it is
// the folder of the running test, so /build/bin/some_test gives /build/bin.
std::string BinDir() {
  if (const char* dir = getenv("KCHAT_BIN_DIR")) return dir;
  char buf[PATH_MAX];
  // readlink does not add a terminating zero, so the string is built from the returned length. On
  // failure n is -1 and the result is an empty string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.rfind('/'));
}

// The stand-in started with its output in a file; the environment carries the data folder and the script.
class StandIn {
 public:
  StandIn(const std::string& dataDir, const std::string& script, const std::string& extraEnv = "") {
    output_ = dataDir + "/standin.out";
    std::string program = BinDir() + "/" + platform::MapProgramName(std::string("Corvel.exe"));
    // The first entry becomes argv[0]. The space at the end of the runaskvideo argument is
    // deliberate input: it comes back as the double space in the args line that the first test
    // expects.
    std::vector<std::string> args = {program, "--action=start", "--runaskvideo=TRUE ", "--haskeluim=1"};
    // The child gets this list in place of the test's own environment, so a variable it needs has
    // to be added here. XDG_RUNTIME_DIR is passed on only when the test has it.
    std::vector<std::string> env = {"KCHAT_HOME=" + dataDir, "KCHAT_FAKE_CONFAPP_SCRIPT=" + script};
    if (const char* runtime = getenv("XDG_RUNTIME_DIR")) env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
    if (!extraEnv.empty()) env.push_back(extraEnv);
    // argv and envp point into the strings of args and env, so both lists must be complete before
    // the pointers are taken and must live until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn returns an error number and may leave the pid unspecified. Setting it to -1
    // makes the tests' check for a positive pid fail and keeps the destructor from signalling;
    // kill with -1 would reach every process the user may signal.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Kills and reaps the child if a test ends early. Once Wait has reaped it the pid may belong to
  // another process, so exited_ must prevent the kill.
  ~StandIn() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit code, or -1 when it did not end in time.
  int Wait(int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // With WNOHANG the call returns 0 while the child runs, and the pid once it has ended and
      // been reaped.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // Death by signal is mapped as shells do it, so SIGKILL, number 9, gives 137 and cannot
        // pass for a clean exit of 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // Reads the file afresh on each call, so it can be polled while the child still writes. A file
  // that does not exist yet gives an empty list.
  std::vector<std::string> Lines() const {
    std::ifstream in(output_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string output_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  // rfind with position 0 can match only at the start of the line; the comparison adds 1 or 0.
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// Gives each test its own data folder, message queue registry and fake web service. The registry
// is installed before the web service module is created, and teardown runs in reverse. It must be
// uninstalled there, because the installed pointer refers to a member that dies with the fixture.
class IpcProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hux::HostInstallMessageQueueService(&registry_);
    module_ = std::make_unique<hux_test::FakeWebServiceModule>(&ws_);
  }
  void TearDown() override {
    module_.reset();
    Hux::HostInstallMessageQueueService(nullptr);
  }

  // Drains the instance's queue, as the manager's tick does, until done() or the time is up.
  bool PumpUntil(CQVXConfInstance* instance, const std::function<bool()>& done, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      // Messages reach the instance only through this call, on the test's thread, so done() is
      // checked right after it. The listener is tested each time because an instance may have
      // none.
      if (instance->GetListener()) instance->GetListener()->DispatchQueuedMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  hux_test::ScopedDataDir dir_;
  Hux::CHuxMessageQueueRegistry registry_;
  hux_test::FakeWebService ws_;
  std::unique_ptr<hux_test::FakeWebServiceModule> module_;
  FakeInstanceHost host_;
  RecordingInstanceSink sink_;
};

// Plays one meeting from start to exit. The script's two wait steps hold the process until the
// test sends 10055 and then 10022, which fixes the order of the two sides.
TEST_F(IpcProcessTest, StandInMeetingRunsThroughTheInstance) {
  StandIn process(dir_.path(),
                  "start;kv conf.callinnumber +1 555;custom 7 hello world;status 12;wait 10055;selectme ok;"
                  "status 13;stop;wait 10022;exit 0");
  ASSERT_GT(process.pid(), 0);
  CQVXConfInstance instance(conf_test::MakeLaunchParams(1));
  instance.SetSink(&sink_);
  sink_.dataProtectorPassword = u"protector";
  LaunchResult launched;
  launched.processId = static_cast<uint32_t>(process.pid());
  instance.CreateListener(launched);

  ASSERT_TRUE(PumpUntil(&instance, [&] { return !sink_.Of("OnCustomMessage").empty(); }))
      << ::testing::PrintToString(process.Lines()) << ::testing::PrintToString(sink_.lines) << process.Wait(100);
  EXPECT_EQ(sink_.Of("OnCustomMessage"), std::vector<std::string>{"OnCustomMessage 7 hello world"});
  EXPECT_EQ(host_.startHooks, 1);
  EXPECT_EQ(instance.GetCallInNumber(), Hux::CStringW(u"+1 555"));
  // The length is passed explicitly: "back at you" has 11 characters. This message also releases
  // the script from its first wait.
  ASSERT_EQ(instance.SendCustomMessage(9, "back at you", 11), 1);

  ASSERT_TRUE(PumpUntil(&instance, [&] { return instance.GetState() == CQVXConfInstance::kStateStopped; }));
  // The comparison is exact, so start, both statuses and stop together may cause only these two
  // changes.
  EXPECT_EQ(sink_.Of("OnConfStateChanged"), (std::vector<std::string>{"OnConfStateChanged 2", "OnConfStateChanged 0"}));
  EXPECT_EQ(sink_.Of("OnConfEndedUrl"), std::vector<std::string>{"OnConfEndedUrl mid 123456 "});
  // The leave message must go out before Wait, since the script exits only after receiving 10022.
  EXPECT_EQ(instance.SendLeaveConf(u"9"), 1);
  ASSERT_EQ(process.Wait(), 0);

  // Read after the exit, when the output is complete.
  std::vector<std::string> lines = process.Lines();
  std::ostringstream all;
  for (const auto& l : lines) all << l << "\n";
  SCOPED_TRACE(all.str());
  EXPECT_EQ(lines.at(0), "args action=start runaskvideo=TRUE  haskeluim=1");
  EXPECT_TRUE(HasLine(
      lines, "recv 10027 UpdateKeyValueInfo Key=com.kelu.security.dataprotector.password Value=(9 bytes, hidden)"));
  // The line break in the search text is needed: the key name itself contains "protector", but
  // followed by a dot.
  EXPECT_EQ(all.str().find("protector\n"), std::string::npos) << "the password itself is never printed";
  EXPECT_EQ(CountPrefix(lines, "recv 10038 UpdateLaunchConfParam B64String={"), 1);
  EXPECT_TRUE(HasLine(lines, "recv 10055 NotifyCustomMessage Type=9 Base64Msg=YmFjayBhdCB5b3U= decoded=back at you"));
  EXPECT_TRUE(HasLine(lines, "recv 10022 NotifyLeaveConf Reason=9"));
  // Start, key/value, status 12 and stop are acknowledged; the custom message, select-me and status 13 are not.
  EXPECT_EQ(CountPrefix(lines, "recv 10007 IGotIt"), 4);
}

// A process in a meeting that has nothing to report still speaks, so minutes of quiet are not a hang; one that
// hangs for real is given up after four silent intervals of ten seconds.
TEST_F(IpcProcessTest, AQuietMeetingStaysWatchedAndAHungOneIsGivenUp) {
  struct Case {
    const char* script;
    bool hangs;
  };
  for (const Case& c : {Case{"start;status 12;wait-close;exit 0", false}, Case{"start;status 12;hang", true}}) {
    SCOPED_TRACE(c.script);
    // Declared before the instance so that the instance lives entirely under the fake clock.
    // PumpUntil and the sleeps use the real steady clock and still take real time.
    hux_test::ScopedFakeClock clock;
    StandIn process(dir_.path(), c.script, "KCHAT_FAKE_CONFAPP_KEEPALIVE_MS=20");
    ASSERT_GT(process.pid(), 0);
    CQVXConfInstance instance(conf_test::MakeLaunchParams(1));
    instance.SetSink(&sink_);
    LaunchResult launched;
    launched.processId = static_cast<uint32_t>(process.pid());
    launched.processHandle = static_cast<int>(syscall(SYS_pidfd_open, process.pid(), 0));
    ASSERT_GE(launched.processHandle, 0);
    instance.CreateListener(launched);
    ASSERT_TRUE(PumpUntil(&instance, [&] { return instance.IsInMeeting() != 0; }));
    // Waits until the script has reached its hang step, so the rounds below start with a process
    // that has already gone quiet.
    if (c.hangs) {
      ASSERT_TRUE(PumpUntil(&instance, [&] { return HasLine(process.Lines(), "hang"); }));
    }

    int givenUpAt = 0;
    // Eight rounds make 80 seconds on the fake clock, but only about one second of real time. The
    // loop ends at the first round that gives the process up.
    for (int round = 1; round <= 8 && !givenUpAt; ++round) {
      // Long enough in real time for several keep-alives to arrive, then ten seconds on the client's clock.
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      // Draining comes before the health check, so keep-alives that arrived during the sleep are
      // handled first. At 20 ms apart, about six fit into 120 ms.
      instance.GetListener()->DispatchQueuedMessages();
      clock.Advance(Hux::TimeDelta::FromSeconds(10));
      ConfCheckResult result;
      // The return value is 1 in both cases; the verdict is in launchFailed.
      EXPECT_EQ(instance.CheckHealth(result, 25), 1);
      if (result.launchFailed) givenUpAt = round;
    }
    // The hung process must be given up in round 5, at 50 seconds of fake time, neither earlier
    // nor later. 0 means that no round gave up.
    EXPECT_EQ(givenUpAt, c.hangs ? 5 : 0) << ::testing::PrintToString(process.Lines());
  }
}

// Has a foreign process connect to a listener that expects the test's own pid, and checks that it
// is turned away and none of its messages get through.
TEST_F(IpcProcessTest, AnotherProcessOnOurChannelIsRefused) {
  // The listener serves the channel of this test process; the stand-in is another process.
  CQVXPTIPCListener listener(static_cast<uint32_t>(::getpid()));
  ipc_test::RecordingHandler handler;
  listener.SetHandler(&handler);
  StandIn process(dir_.path(), "start;wait-close;exit 0",
                  "KCHAT_FAKE_CONFAPP_CHANNEL_PID=" + std::to_string(::getpid()));
  ASSERT_GT(process.pid(), 0);
  ASSERT_EQ(process.Wait(), 0) << ::testing::PrintToString(process.Lines());
  // A lower bound, because the process may try to connect more than once.
  EXPECT_GE(listener.GetChannelThread()->RefusedPeers(), 1);
  EXPECT_FALSE(listener.GetChannelThread()->IsConnected());
  // Dispatched after the process has exited, so anything it had managed to queue would reach the
  // handler now and be counted.
  listener.DispatchQueuedMessages();
  EXPECT_EQ(handler.anyMessages, 0);
}

}  // namespace

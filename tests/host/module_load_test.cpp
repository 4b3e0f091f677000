// The module as the host sees it: a shared object with two entry points, and the host program.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_run.h"
#include "hux/mq.h"

namespace {

using host_test::BinDir;
using host_test::HasLine;
using host_test::HostRun;
using host_test::RunHost;

using InitModuleFn = Hux::IHuxMessageQueueClient* (*)();
using TermModuleFn = int (*)(Hux::IHuxMessageQueueClient*);

TEST(ModuleLoadTest, ExportsOnlyItsEntryPointsAndAnswersClassIds) {
  void* handle = dlopen((BinDir() + "/libkChatApp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto init = reinterpret_cast<InitModuleFn>(dlsym(handle, "InitModule"));
  auto term = reinterpret_cast<TermModuleFn>(dlsym(handle, "TermModule"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(term, nullptr);
  EXPECT_EQ(dlsym(handle, "GetPTApp"), nullptr);
  EXPECT_EQ(dlsym(handle, "_Z8GetPTAppv"), nullptr);

  EXPECT_EQ(term(nullptr), -1);
  Hux::IHuxMessageQueueClient* client = init();
  ASSERT_NE(client, nullptr);
  void* api = client->QueryInterface("kelunet.class.IQVPTAppAPI");
  void* provider = client->QueryInterface("kelunet.class.IQVAppProvider");
  void* idle = client->QueryInterface("kelunet.class.CLASS_ID_IQVIdleHandler");
  EXPECT_NE(api, nullptr);
  EXPECT_NE(provider, nullptr);
  EXPECT_NE(idle, nullptr);
  EXPECT_NE(api, provider);
  EXPECT_NE(provider, idle);
  EXPECT_EQ(client->QueryInterface(""), nullptr);
  EXPECT_EQ(client->QueryInterface(nullptr), nullptr);
  EXPECT_EQ(client->OnMessage(nullptr, 0, nullptr, 0), 4);
  EXPECT_EQ(term(client), 0);
  dlclose(handle);
}

// The host-name mapping library (with its Unicode tables) is loaded on the first host mapped, not with the
// module: neither loading the module nor starting it brings it in.
TEST(ModuleLoadTest, LoadingAndStartingLeaveTheHostNameMappingLibraryOut) {
  ASSERT_EQ(dlopen("libidn2.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr) << "the test program has it already";
  void* handle = dlopen((BinDir() + "/libkChatApp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(dlopen("libidn2.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
  auto init = reinterpret_cast<InitModuleFn>(dlsym(handle, "InitModule"));
  auto term = reinterpret_cast<TermModuleFn>(dlsym(handle, "TermModule"));
  ASSERT_TRUE(init && term);
  Hux::IHuxMessageQueueClient* client = init();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(dlopen("libidn2.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(term(client), 0);
  dlclose(handle);
}

// A web-service script that signs ann@example.com in; the path template is filled in.
bool WriteSignInScript(char* pathTemplate) {
  const int fd = mkstemp(pathTemplate);
  if (fd < 0) return false;
  const std::string script =
      R"({"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"after_ms": 100, "sink": "OnLoginResult",)"
      R"( "code": 0, "profile": {"2": "uid-1", "3": "ann@example.com", "17": 100}}]}]})";
  const bool written = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  close(fd);
  return written;
}

TEST(HostProgramTest, StartsAndQuitsCleanly) {
  HostRun run = RunHost("network 0 0\nquit\n");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: com.Kelu.app.mainboard.notifyAfterInit -> 0")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: com.Kelu.app.mainboard.networkState -> 0")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: TermModule -> 0")) << run.out;
}

// Sign in, start an instant meeting and join one by number; each runs in the stand-in meeting process.
TEST(HostProgramTest, MeetingsRunInTheStandInMeetingProcess) {
  char scriptPath[] = "/tmp/kchat-ws-script.XXXXXX";
  ASSERT_TRUE(WriteSignInScript(scriptPath));
  HostRun run = RunHost(
      "login ann@example.com pw\nawait signed-in 30000\nstart\nawait 2 30000\nstate\nleave\nawait 0 30000\n"
      "join 987654321\nawait 2 30000\nstate\nleave\nawait 0 30000\nquit\n",
      std::string("--verbose --ws-script '") + scriptPath + "'");
  unlink(scriptPath);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: start -> 1")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: meeting state 2 number 0")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: meeting state 2 number 987654321")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: leave -> 1")) << run.out;
  // The stand-in was started once per meeting, with the meeting's action.
  EXPECT_NE(run.out.find("args action=start "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("args action=join "), std::string::npos) << run.out;
  const size_t secondEnd = run.out.rfind("ui 22 0");
  ASSERT_NE(secondEnd, std::string::npos) << run.out;
  EXPECT_LT(run.out.find("ui 22 2"), secondEnd);
  EXPECT_EQ(run.out.find("await 2 -> timed out"), std::string::npos) << run.out;
}

// The meeting facade's commands: the device name is kept, and with no meeting running nothing is sent.
TEST(HostProgramTest, MeetingFacadeCommands) {
  HostRun run = RunHost("screenname Room 5\nscreenname\nautosignin\nmeetinginfo\nendcallout\nmeetingpage M1 0\nquit\n");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  for (const char* line : {"host: screenname [Room 5]", "host: autosignin -> no",
                           "host: meetinginfo -> 0 number 0 texts [] [] []", "host: endcallout -> 0",
                           "host: meetingpage -> 0"}) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }
}

// The contact commands answer for the messenger account's data store; without one they say so.
TEST(HostProgramTest, ContactCommands) {
  HostRun run = RunHost("contacts\ncontacts search\ncontacts search no such name\nfriend-requests\nquit\n");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  for (const char* line : {"host: contacts -> no messenger account", "host: usage: contacts [search <text>]",
                           "host: friend-requests -> no messenger account"}) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }
}

// A script the host cannot use is named with the reason, and the host stops with code 2 before loading
// the module.
TEST(HostProgramTest, BadWebServiceScriptEndsWithCodeTwo) {
  const struct {
    const char* name;
    std::string script;
    const char* reason;
  } cases[] = {
      {"rule not an object", R"({"rules":[0]})", "a rule needs"},
      {"malformed JSON", R"({"rules":[)", "is not JSON"},
      {"deep nesting", std::string(2000, '[') + std::string(2000, ']'), "is not JSON"},
      {"rules not a list", R"({"rules":{}})", "is not {\"rules\""},
      {"op out of range", R"({"rules":[{"on":{"iface":0,"op":1e30}}]})", "a rule needs"},
      {"answer too large", R"({"rules":[{"on":{"iface":0,"op":1},"answer":18446744073709551615}]})", "\"answer\""},
      {"step of wrong type", R"({"rules":[{"on":{"iface":0,"op":1},"then":[{"sink":"OnLoginResult","code":"x"}]}]})",
       "\"code\""},
      {"profile place not a number",
       R"({"rules":[{"on":{"iface":0,"op":1},"then":[{"sink":"OnLoginResult","profile":{"x":1}}]}]})", "profile"},
      {"then not a list", R"({"rules":[{"on":{"iface":0,"op":1},"then":5}]})", "\"then\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char scriptPath[] = "/tmp/kchat-ws-script.XXXXXX";
    const int fd = mkstemp(scriptPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.script.data(), c.script.size()), static_cast<ssize_t>(c.script.size()));
    close(fd);
    HostRun run = RunHost("quit\n", std::string("--ws-script '") + scriptPath + "'");
    unlink(scriptPath);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << run.out;
    EXPECT_NE(run.out.find(std::string("kchat-host: the web-service script ") + scriptPath), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("host: loaded module"), std::string::npos) << run.out;
  }
}

// The file checker answers for a local picture: its type by extension, its size from the header.
TEST(HostProgramTest, FileInfoDescribesALocalPicture) {
  char path[] = "/tmp/kchat-fileinfo-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string gif = "GIF89a";
  gif += std::string("\x40\x01\xF0\x00", 4);  // 320 x 240
  gif.resize(64, '\0');
  ASSERT_EQ(write(fd, gif.data(), gif.size()), static_cast<ssize_t>(gif.size()));
  close(fd);
  const std::string named = std::string(path) + " a.gif";
  ASSERT_EQ(rename(path, named.c_str()), 0);
  HostRun run = RunHost("fileinfo " + named + "\nfileinfo /nonexistent/x.txt\nquit\n");
  unlink(named.c_str());
  EXPECT_TRUE(HasLine(run.out, "host: fileinfo " + named + " -> type 5 size 320x240 gif 1 acceptable-gif 1"))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: fileinfo /nonexistent/x.txt -> type 100 size unknown gif 0 acceptable-gif 0"))
      << run.out;
}

}  // namespace

namespace {

// A launch link typed at the host: a schedule link without an account is kept for after sign-in, a forged
// sign-in callback is not one, the real address with a foreign request id is refused.
TEST(HostProgramTest, LaunchLinks) {
  char scriptPath[] = "/tmp/kchat-ws-script.XXXXXX";
  const int fd = mkstemp(scriptPath);
  ASSERT_GE(fd, 0);
  const std::string script = "{\"rules\": []}";
  ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  HostRun run = RunHost(
      "launch kchat://schedule?uid=1\n"
      "launch https://evil.example/?sso.callback&code=a&state=s\n"
      "launch https://signin.kchat.example/client/callback?code=a&state=s\nquit\n",
      std::string("--ws-script '") + scriptPath + "'");
  unlink(scriptPath);
  EXPECT_TRUE(HasLine(run.out, "host: add-in bridge -> 1")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "ui.OnPTAppEventEx 21 0 null")) << run.out;
  EXPECT_EQ(run.out.find("OnBrowserSignInCallback"), run.out.rfind("OnBrowserSignInCallback")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "ui.OnBrowserSignInCallback \"\" 6000 \"\"")) << run.out;
}

// "crash" ends the meeting's process; the module starts it again for the same meeting with the recovery action.
TEST(HostProgramTest, CrashShowsTheRecoveryRelaunch) {
  char scriptPath[] = "/tmp/kchat-ws-script.XXXXXX";
  const int fd = mkstemp(scriptPath);
  ASSERT_GE(fd, 0);
  const std::string script =
      R"({"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"after_ms": 100, "sink": "OnLoginResult",)"
      R"( "code": 0, "profile": {"2": "uid-1", "3": "ann@example.com", "17": 100}}]}]})";
  ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  HostRun run = RunHost("login ann@example.com pw\nawait signed-in 30000\njoin 987654321\nawait 2 30000\ncrash\n"
                        "await 2 30000\nstate\nleave\nawait 0 30000\nquit\n",
                        std::string("--ws-script '") + scriptPath + "'");
  unlink(scriptPath);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
  EXPECT_NE(run.out.find("host: crash killed meeting process "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" --action=recovery\n"), std::string::npos) << run.out;
  // Without --verbose the meeting process's own steps and its normal end stay off the host's output.
  for (const char* helperLine : {"\nargs ", "\nrecv ", "\nsent ", "\nconnected ", "\nclosed while waiting", "\nexit 3"}) {
    EXPECT_EQ(run.out.find(helperLine), std::string::npos) << helperLine << run.out;
  }
  EXPECT_TRUE(HasLine(run.out, "host: meeting state 2 number 987654321")) << run.out;
}

}  // namespace

// The module as the host sees it: a shared object with two entry points, and the host program.

#include <dlfcn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hux/mq.h"

namespace {

std::string BinDir() {
  const char* dir = std::getenv("KCHAT_BIN_DIR");
  return dir ? dir : ".";
}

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

TEST(HostProgramTest, StartsAndQuitsCleanly) {
  char dir[] = "/tmp/kchat-host-test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string cmd = "printf 'network 0 0\\nquit\\n' | '" + BinDir() + "/kchat-host' --data-dir '" + dir + "' 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  int status = pclose(pipe);
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("host: com.Kelu.app.mainboard.notifyAfterInit -> 0"), std::string::npos) << out;
  EXPECT_NE(out.find("host: com.Kelu.app.mainboard.networkState -> 0"), std::string::npos) << out;
  EXPECT_NE(out.find("host: TermModule -> 0"), std::string::npos) << out;
}

}  // namespace

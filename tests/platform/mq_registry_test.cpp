/*
 * Checks a registry that maps module ids to module objects and passes messages to them. FakeModule
 * stands in for a module and records what reaches it. The tests install the registry as the
 * process-wide service, look modules up through it, ask them for interfaces and send them a typed
 * message. The installed pointer is shared state, so the fixture removes it after each test.
 */
#include "hux/mq_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "hux/mb_messages.h"

namespace {

struct FakeApi {
  int marker = 0;
};

class FakeModule : public Hux::IHuxMessageQueueClient {
 public:
  explicit FakeModule(const char* id) : id_(id) {}
  void Op1(uintptr_t, uintptr_t, uintptr_t) override {}
  // Records the name before looking at the message, and answers 7 for a null or unparsable one.
  // The unusual number lets a test tell the module's own answer from the registry's.
  int OnMessage(const char* name, uintptr_t, const Hux::HuxMQ_Msg* msg, uintptr_t) override {
    last_name = name ? name : "(null)";
    CQVMBMessage_NotifyAppEvent ev;
    if (!msg || !ev.ParseMsg(*msg)) return 7;
    last_event = ev.Get_EventID();
    return 0;
  }
  const char* GetModuleId() override { return id_; }
  void* QueryInterface(const char* class_id) override {
    return class_id && std::string(class_id) == "kelunet.class.IQVWebServiceAPI" ? &api : nullptr;
  }

  FakeApi api;
  std::string last_name;
  uint32_t last_event = 0;

 private:
  const char* id_;
};

class MQRegistryTest : public ::testing::Test {
 protected:
  // The service points at registry_, which dies with the fixture. Left installed, it would dangle
  // and break the next check for a null service.
  void TearDown() override { Hux::HostInstallMessageQueueService(nullptr); }
  Hux::CHuxMessageQueueRegistry registry_;
};

TEST_F(MQRegistryTest, InstalledServiceFindsRegisteredModuleAndItsInterface) {
  EXPECT_EQ(HuxMQ_GetService(), nullptr);
  FakeModule web("com.Quivera.module.WebService");
  ASSERT_TRUE(registry_.RegisterModule(&web));
  Hux::HostInstallMessageQueueService(&registry_);

  Hux::IHuxMessageQueueService* service = HuxMQ_GetService();
  ASSERT_EQ(service, &registry_);
  Hux::IHuxMessageQueueClient* module = service->GetModule("com.Quivera.module.WebService");
  ASSERT_EQ(module, &web);
  EXPECT_EQ(module->QueryInterface("kelunet.class.IQVWebServiceAPI"), &web.api);
  EXPECT_EQ(module->QueryInterface("kelunet.class.IQVAutoUpgradeAPI"), nullptr);

  // Lookup is by exact text: the same id in lower case finds nothing.
  EXPECT_EQ(service->GetModule("com.quivera.module.webservice"), nullptr);
  EXPECT_EQ(service->GetModule("com.kelunet.module.AutoUpgrade"), nullptr);
  EXPECT_EQ(service->GetModule(nullptr), nullptr);
}

TEST_F(MQRegistryTest, RegistrationRulesAndDefaults) {
  FakeModule a("com.kelunet.module.PTApp"), same_id("com.kelunet.module.PTApp"), no_id(nullptr), empty_id("");
  EXPECT_TRUE(registry_.RegisterModule(&a));
  EXPECT_FALSE(registry_.RegisterModule(&same_id));
  EXPECT_FALSE(registry_.RegisterModule(&no_id));
  EXPECT_FALSE(registry_.RegisterModule(&empty_id));
  EXPECT_FALSE(registry_.RegisterModule(nullptr));
  EXPECT_EQ(registry_.GetModule("com.kelunet.module.PTApp"), &a);

  // Removal goes by object and not by id: same_id shares the registered id but is not the
  // registered module. Once the real one is gone, the id is free again.
  EXPECT_FALSE(registry_.UnregisterModule(&same_id));
  EXPECT_TRUE(registry_.UnregisterModule(&a));
  EXPECT_EQ(registry_.GetModule("com.kelunet.module.PTApp"), nullptr);
  EXPECT_TRUE(registry_.RegisterModule(&same_id));

  // The interface's own answers for the operations a module need not implement.
  Hux::IHuxMessageQueueClient& base = same_id;
  EXPECT_EQ(base.Op4(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(base.Op5(1, 2, 3, 4), 0);
  // The qualified call skips FakeModule's override, which would return its api for this name.
  EXPECT_EQ(base.IHuxMessageQueueClient::QueryInterface("kelunet.class.IQVWebServiceAPI"), nullptr);
}

TEST_F(MQRegistryTest, SendToModuleDeliversTheTypedMessage) {
  FakeModule app("com.kelunet.module.PTApp");
  ASSERT_TRUE(registry_.RegisterModule(&app));
  CQVMBMessage_NotifyAppEvent ev;
  ev.Set_EventID(42);
  auto msg = ev.Flatten();
  ASSERT_NE(msg, nullptr);

  EXPECT_EQ(registry_.SendToModule("com.kelunet.module.PTApp", Hux::kMBNameAppEvent, msg.get()), 0);
  EXPECT_EQ(app.last_name, "com.Kelu.app.mainboard.appEvent");
  EXPECT_EQ(app.last_event, 42u);
  // The null message still reaches the module, whose 7 is passed back unchanged. The -1 below
  // means no module has that id.
  EXPECT_EQ(registry_.SendToModule("com.kelunet.module.PTApp", Hux::kMBNameAppEvent, nullptr), 7);
  EXPECT_EQ(registry_.SendToModule("com.kelunet.module.media", Hux::kMBNameAppEvent, msg.get()), -1);
}

}  // namespace

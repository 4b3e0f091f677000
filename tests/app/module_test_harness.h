#pragma once
// The module as the host runs it, on a fake clock and a manual loop: host doubles and stores, a stand-in chat
// client, the web-service stand-in module, then InitModule with the after-init message delivered.

#include <memory>

#include "app/pt_app.h"
#include "hux/command_line.h"
#include "hux/mb_message.h"
#include "hux/mb_messages.h"
#include "hux/mq_registry.h"
#include "kelu_data/account_store.h"
#include "module/module_client.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/fake_web_service_module.h"
#include "platform/testing/fake_xmpp_client.h"
#include "platform/testing/manual_loop.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_host_doubles.h"

extern "C" Hux::IHuxMessageQueueClient* InitModule();
extern "C" int TermModule(Hux::IHuxMessageQueueClient* client);

class ModuleTestHarness {
 protected:
  // Makes the module and hands it the UI sink; null when it could not be made. The web service has its sink
  // once the loop ran idle.
  CQVPTApp* StartModule(hux_test::RecordingUISink& ui) {
    Hux::HostInstallKeluAccountManager(&accounts_);
    Hux::HostInstallKeluClientData(&clientData_);
    Hux::HostInstallMessageQueueService(&registry_);
    wsModule_ = std::make_unique<hux_test::FakeWebServiceModule>(&ws_);
    const char* args[] = {"host"};
    Hux::CommandLine::Init(1, args);
    client_ = InitModule();
    if (!client_) return nullptr;
    CQVPTApp* app = static_cast<CQVPTApp*>(static_cast<CQVPTAppModuleClient*>(client_));
    app->SetUISink(&ui);
    app->UpdateUIProvider(&ui);
    Hux::HuxMQ_Msg msg;
    CQVMBMessage_NotifyAfterInit().FlattenToMsg(msg);
    client_->OnMessage(Hux::kMBNameNotifyAfterInit, 0, &msg, 0);
    loop_.RunUntilIdle();
    return app;
  }

  void StopModule() {
    if (client_) TermModule(client_);
    client_ = nullptr;
    wsModule_.reset();
    Hux::HostInstallMessageQueueService(nullptr);
    Hux::HostInstallKeluClientData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
    Hux::CommandLine::Reset();
  }

  hux_test::ScopedHostDoubles doubles_;
  hux_test::MemoryAccountStore accounts_;
  // The signed-in user's messenger database, in the test's data folder.
  SqliteKeluClientData clientData_{doubles_.dataDir.path()};
  hux_test::ScopedFakeClock clock_;
  hux_test::ManualLoop loop_{&clock_};
  // Made before the module, so its messenger's chat session is a stand-in.
  hux_test::FakeXmppClientFactory chat_;
  Hux::CHuxMessageQueueRegistry registry_;
  hux_test::FakeWebService ws_;
  std::unique_ptr<hux_test::FakeWebServiceModule> wsModule_;
  Hux::IHuxMessageQueueClient* client_ = nullptr;
};

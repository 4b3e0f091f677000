#pragma once
// The meeting-process manager under test, wired to recording doubles on the fake clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "conf_instance_doubles.h"
#include "conf_instance_mgr_access.h"
#include "fake_clock.h"
#include "fake_web_service.h"
#include "fake_web_service_module.h"
#include "hux/mq_registry.h"
#include "hux/process.h"
#include "ipc_test_peer.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/ipc_listener.h"
#include "memory_app_prop_data.h"
#include "recording_mgr_sink.h"
#include "scoped_data_dir.h"

namespace conf_test {

using Access = ConfInstanceMgrTestAccess;
using ipc_test::TestPeer;

// Process ids of meeting processes that never connect.
constexpr uint32_t kSilentPid = 0x7ffff000;

class ConfInstanceMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hux::HostInstallKeluAppPropData(&props_);
    Hux::HostInstallMessageQueueService(&registry_);
    module_ = std::make_unique<hux_test::FakeWebServiceModule>(&ws_);
    mgr_ = std::make_unique<CQVXConfInstanceMgr>();
    mgr_->Init(&sink_, nullptr, nullptr);
    // No meeting process program: every process start fails.
    mgr_->SetConfProgramFolder(dir_.wpath() + u"/no-such-folder");
  }
  void TearDown() override {
    mgr_.reset();
    module_.reset();
    Hux::HostInstallMessageQueueService(nullptr);
    Hux::HostInstallKeluAppPropData(nullptr);
  }

  // params null: an idle preloaded process. pid 0: no listener, a process not yet started (it counts as running).
  // Our own pid: a running process whose listener the test peer reaches. Any other pid: a process already gone.
  CQVXConfInstance* Add(ConfLaunchParam* params, uint32_t pid = 0) {
    auto instance = std::make_unique<CQVXConfInstance>(params);
    if (pid) {
      LaunchResult launched;
      launched.processId = pid;
      if (pid == OwnPid()) launched.processHandle = Hux::OpenProcessHandle(static_cast<int>(pid));
      instance->CreateListener(launched);
    }
    return Access::Add(*mgr_, std::move(instance));
  }
  static uint32_t OwnPid() { return static_cast<uint32_t>(::getpid()); }
  void ConnectPeer(CQVXConfInstance* instance) {
    ASSERT_TRUE(peer_.Connect());
    ASSERT_TRUE(instance->GetListener()->GetChannelThread()->WaitConnected(3000));
  }
  void Tick() { mgr_->OnIdle(); }

  hux_test::ScopedDataDir dir_;
  hux_test::ScopedFakeClock clock_;
  hux_test::MemoryAppPropData props_;
  Hux::CHuxMessageQueueRegistry registry_;
  hux_test::FakeWebService ws_;
  std::unique_ptr<hux_test::FakeWebServiceModule> module_;
  FakeInstanceHost host_;
  RecordingMgrSink sink_;
  std::unique_ptr<CQVXConfInstanceMgr> mgr_;
  TestPeer peer_;
};

}  // namespace conf_test

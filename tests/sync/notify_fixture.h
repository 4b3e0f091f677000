#pragma once
// A signed-in host's notification settings over a messenger database file and a runner into the shared
// private storage; reopening makes a fresh manager over the same file, as after a restart.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kelu_data/messenger_rows.h"
#include "one_database.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/scoped_data_dir.h"
#include "private_storage_server.h"
#include "sync/notification_setting_mgr_impl.h"
#include "sync/notify_setting_stores.h"

namespace notify_test {

using sync_test::OneDatabase;

inline ns_im_notification::DndSchedule Dnd(ns_im_notification::HourMinute from, ns_im_notification::HourMinute to) {
  ns_im_notification::DndSchedule s;
  s.off = 0;
  s.from = from;
  s.to = to;
  return s;
}

// The call state is the test's.
class TestMgr : public ns_im_notification::NotificationSettingMgrImpl {
 public:
  int IsInCall() override { return inCall; }
  int inCall = 0;
};

class NotifyHost {
 public:
  NotifyHost(PrivateStorage& storage, std::filesystem::path dir) : runner(storage), dir_(std::move(dir)) {}

  // A fresh manager over a fresh database object on the same file; the runner keeps nothing old.
  void Open() {
    while (runner.WaitingCount()) runner.DropNext();
    mgr.reset();
    clientData.reset();
    db = std::make_unique<SqliteMessengerDB>(dir_);
    MessengerAccountInfo account;
    account.SetLoginAndJid(u"me", u"me@x");
    ASSERT_EQ(db->OpenAccount(account, nullptr), 1);
    clientData = std::make_unique<OneDatabase>(db.get());
    mgr = std::make_unique<TestMgr>();
    mgr->Init({&runner, nullptr});
  }
  // One tick of every service, as the sync driver gives them.
  void Tick() {
    std::vector<ns_kelu_syncer::PSSyncableService*> processors;
    mgr->GetProcessors(processors);
    for (auto* p : processors) p->OnTimer();
  }
  // Ticks and answers until every service had its fetch answered.
  void Sync() {
    Tick();
    runner.AnswerAll();
  }

  StorageRunner runner;
  std::unique_ptr<SqliteMessengerDB> db;
  std::unique_ptr<OneDatabase> clientData;
  std::unique_ptr<TestMgr> mgr;

 private:
  std::filesystem::path dir_;
};

class NotifyTest : public ::testing::Test {
 protected:
  NotifyTest() : host_(storage_, dir_.path()) {}
  void SetUp() override { host_.Open(); }

  TestMgr& Mgr() { return *host_.mgr; }

  hux_test::ScopedFakeClock clock_;
  hux_test::ScopedDataDir dir_;
  PrivateStorage storage_;
  NotifyHost host_;
};

}  // namespace notify_test

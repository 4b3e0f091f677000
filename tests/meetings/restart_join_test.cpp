/*
 * Follows a meeting's request to restart the computer and rejoin, from the request to the client's
 * next start. The request stores the launch parameters as a client action, keeps that action's id
 * in a property, adds an autostart entry, calls the restarter and asks the message loop to quit.
 * The next start is played by a new manager that resumes, consumes the id and may relaunch into a
 * preloaded instance. The restarter is a stub that counts calls and returns a chosen result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "conf_instance_mgr_fixture.h"
#include "hux/main_db.h"
#include "hux/message_loop.h"
#include "hux/secret_store.h"
#include "maintenance/os_helpers.h"
#include "meetings/client_action_store.h"
#include "scoped_env.h"

namespace {

using conf_test::MakeLaunchParams;

constexpr char kLoginKey[] = "LOGIN-KEY-7f3a9c";
// Bit 22 of the option word (1 << 22); the test masks with it, so other bits may be set too.
constexpr int64_t kOptionRestartJoin = 4194304;

// A file that cannot be opened yields an empty string, so an absent write-ahead log adds nothing
// to the search.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds a zero byte after each character, which is correct UTF-16LE for ASCII only: "mid" becomes
// the six bytes m 0 i 0 d 0.
std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

class RestartJoinTest : public conf_test::ConfInstanceMgrTest {
 protected:
  void SetUp() override {
    ConfInstanceMgrTest::SetUp();
    db_ = Hux::MainDB::OpenFile(dir_.File("main.db"));
    ASSERT_TRUE(db_);
    Hux::HostInstallMainDB(db_.get());
    secrets_ = Hux::SecretStore::OpenKeyFile(dir_.File("secret.key"));
    ASSERT_TRUE(secrets_);
    Hux::HostInstallSecretStore(secrets_.get());
    sink_.makeLaunchParams = 1;
    StubRestart();
  }
  // The restarter belongs to one manager, so StartAgain must set it again. The lambda reads
  // restartStarts_ when called, so a test may change it after SetUp.
  void StubRestart() {
    mgr_->SetComputerRestarter([this] {
      ++restarts_;
      return restartStarts_;
    });
  }
  void TearDown() override {
    Hux::CMessageLoop::Main()->ResetForTesting();
    ConfInstanceMgrTest::TearDown();
    // The installed raw pointers are withdrawn before the members that own the objects are
    // destroyed.
    Hux::HostInstallSecretStore(nullptr);
    Hux::HostInstallMainDB(nullptr);
  }

  // A meeting asks for the restart.
  void RequestRestartJoin() {
    ConfLaunchParam* params = MakeLaunchParams(2);
    params->SetText("loginKey", Hux::FromUtf8(kLoginKey));
    CQVXConfInstance* instance = Add(params);
    mgr_->OnConfRestartJoin(instance);
  }
  // Gives 0 if no id was ever stored, a positive id while a request waits, and -1 once it was
  // consumed or undone.
  int StoredId() {
    int id = 0;
    props_.ReadFlag(u"conf.restart_join.action.id", id, u"KeluChat", 0);
    return id;
  }
  int NeedUnreg() {
    int v = 0;
    props_.ReadFlag(u"conf.restart_join.auto_start.need_unreg", v, u"KeluChat", 0);
    return v;
  }
  // The client starts again: a new manager with an idle preloaded process, which the relaunch adopts.
  CQVXConfInstance* StartAgain() {
    mgr_ = std::make_unique<CQVXConfInstanceMgr>();
    mgr_->Init(&sink_, nullptr, nullptr);
    // The folder does not exist, so no meeting program can be started from it.
    mgr_->SetConfProgramFolder(dir_.wpath() + u"/no-such-folder");
    StubRestart();
    CQVXConfInstance* preload = Add(nullptr);
    sink_.lines.clear();
    mgr_->ResumeRestartJoin();
    return preload;
  }

  // Set during construction, after the base's dir_ exists and before SetUp runs, so the autostart
  // entry lands in the test's own folder.
  hux_test::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() + "/config").c_str()};
  std::unique_ptr<Hux::MainDB> db_;
  std::unique_ptr<Hux::SecretStore> secrets_;
  int restarts_ = 0;
  int restartStarts_ = 1;
};

TEST_F(RestartJoinTest, TheRequestStoresTheMeetingWithItsLoginKeySealedAndQuits) {
  RequestRestartJoin();
  EXPECT_EQ(restarts_, 1);
  EXPECT_TRUE(Hux::CMessageLoop::Main()->quit_requested());
  EXPECT_EQ(IsAutoStartSet(), 1);
  EXPECT_EQ(NeedUnreg(), 1);
  ASSERT_GT(StoredId(), 0);

  ClientActionRecord record;
  ASSERT_EQ(ClientActionStore::Open()->Read(StoredId(), record), 1);
  EXPECT_EQ(record.type, 6);
  EXPECT_FALSE(record.text1.IsEmpty());
  EXPECT_EQ(record.time, Hux::Time::Now().ToTimeT());
  db_.reset();  // flushes the file
  Hux::HostInstallMainDB(nullptr);
  std::string bytes = FileBytes(dir_.File("main.db")) + FileBytes(dir_.File("main.db-wal"));
  // Without this match the two absence checks below would also pass on empty files.
  EXPECT_NE(bytes.find(Utf16Le("mid")), std::string::npos);  // the record is there
  EXPECT_EQ(bytes.find(kLoginKey), std::string::npos);
  EXPECT_EQ(bytes.find(Utf16Le(kLoginKey)), std::string::npos);
}

TEST_F(RestartJoinTest, TheNextStartRelaunchesWithinTheWindowAndNeverAfter) {
  struct Case {
    int64_t afterSeconds;
    bool relaunched;
  };
  // A clock set back since the request still counts.
  for (const Case& c : {Case{1799, true}, Case{1800, false}, Case{-3600, true}}) {
    RequestRestartJoin();
    // The window ends just before 1800 seconds: 1799 still relaunches, 1800 does not, and -3600
    // puts the clock an hour before the request.
    clock_.Advance(Hux::TimeDelta::FromSeconds(c.afterSeconds));
    CQVXConfInstance* preload = StartAgain();
    // The id, the entry and its flag are cleared even when the request has expired.
    EXPECT_EQ(StoredId(), -1) << c.afterSeconds;
    EXPECT_EQ(IsAutoStartSet(), 0) << c.afterSeconds;
    EXPECT_EQ(NeedUnreg(), 0) << c.afterSeconds;
    if (!c.relaunched) {
      EXPECT_EQ(preload->GetActionType(), CQVXConfInstance::kActionPreload) << c.afterSeconds;
      continue;
    }
    ASSERT_EQ(preload->GetActionType(), 5) << c.afterSeconds;  // a reconnect
    ConfLaunchParam* params = preload->launch_params();
    EXPECT_EQ(params->GetText("loginKey"), Hux::FromUtf8(kLoginKey));
    ASSERT_NE(params->GetLaunchMeetingItem(), nullptr);
    EXPECT_EQ(params->GetLaunchMeetingItem()->GetOptionWord() & kOptionRestartJoin, kOptionRestartJoin);
    EXPECT_EQ(params->GetMeetingItem()->GetMeetingNumber(), 123456);
    // The record is consumed: a second start relaunches nothing.
    EXPECT_EQ(StartAgain()->GetActionType(), CQVXConfInstance::kActionPreload);
  }
}

TEST_F(RestartJoinTest, AStoredIdOfAnotherTypeIsConsumedWithoutRelaunch) {
  // A whole restart-join record that would relaunch, but stored under another type.
  RequestRestartJoin();
  ClientActionRecord record;
  ASSERT_EQ(ClientActionStore::Open()->Read(StoredId(), record), 1);
  // Adding the changed record gives it a new id, so the property must be pointed at that id
  // afterwards.
  ClientActionStore::Open()->Delete(StoredId());
  record.type = 5;
  int id = ClientActionStore::Open()->Add(record);
  ASSERT_GT(id, 0);
  props_.WriteInt32(u"conf.restart_join.action.id", &id, u"KeluChat", 0);
  EXPECT_EQ(StartAgain()->GetActionType(), CQVXConfInstance::kActionPreload);
  EXPECT_EQ(StoredId(), -1);
  EXPECT_EQ(ClientActionStore::Open()->Read(id, record), 0);
}

TEST_F(RestartJoinTest, WithoutAnAutostartEntryNothingHappens) {
  // The autostart folder cannot be made: a file stands where it should go.
  std::ofstream(dir_.path() + "/config") << "x";
  RequestRestartJoin();
  EXPECT_EQ(restarts_, 0);
  // A 0 rather than -1 shows that the id was never written, not written and then undone.
  EXPECT_EQ(StoredId(), 0);
  EXPECT_FALSE(Hux::CMessageLoop::Main()->quit_requested());
}

TEST_F(RestartJoinTest, ARestartThatDoesNotStartUndoesTheEntryAndTheId) {
  restartStarts_ = 0;
  RequestRestartJoin();
  // The restarter was reached, so the entry and the id had to be taken back.
  EXPECT_EQ(restarts_, 1);
  EXPECT_FALSE(Hux::CMessageLoop::Main()->quit_requested());
  EXPECT_EQ(IsAutoStartSet(), 0);
  EXPECT_EQ(StoredId(), -1);
}

TEST_F(RestartJoinTest, AnEntryTheUserHadIsKeptAndAStopAfterAddingItIsUndoneAtTheNextStart) {
  ASSERT_EQ(SetAutoStart(0), 1);
  RequestRestartJoin();
  EXPECT_EQ(NeedUnreg(), 0);
  StartAgain();
  EXPECT_EQ(IsAutoStartSet(), 1);  // not ours to remove

  ASSERT_EQ(RemoveAutoStart(0), 1);
  mgr_->OnConfRestartJoin(Add(nullptr));  // no launch parameters: stops after adding the entry
  // Still the count from the first request, as the second stopped before the restarter.
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(IsAutoStartSet(), 1);
  EXPECT_EQ(NeedUnreg(), 1);
  // No action was stored this time; the flag alone makes the next start remove the entry.
  StartAgain();
  EXPECT_EQ(IsAutoStartSet(), 0);
}

}  // namespace

/*
 * Drives the application module through InitModule and TermModule, the calls its host would make,
 * and checks what the resulting object answers. The lifetime test records journal steps in a
 * vector and compares the full order of building and teardown. The fixture tests each get a fresh
 * client, cast it down to the application object, and check interface lookup, message result codes
 * and the accessors' answers before any sign-in. Since GetPTApp exposes one process-wide pointer,
 * each InitModule has to be paired with a TermModule before the next test starts.
 */
#include "app/pt_app.h"
#include "chat_transport/pt_data_helper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_journal.h"
#include "meetings/crash_report.h"
#include "hux/mb_message.h"
#include "hux/mb_messages.h"
#include "module/module_client.h"

extern "C" Hux::IHuxMessageQueueClient* InitModule();
extern "C" int TermModule(Hux::IHuxMessageQueueClient* client);

namespace pt_app_test {
namespace {

// Hands the address of its own vector to the journal and withdraws it on destruction, so no later
// step is written into a dead vector. It must be created before InitModule to catch the
// construction steps and must outlive TermModule.
class JournalScope {
 public:
  JournalScope() { SetAppJournal(&steps); }
  ~JournalScope() { SetAppJournal(nullptr); }
  std::vector<std::string> steps;
};

TEST(PTAppLifetimeTest, ConstructionAndDestructionFollowTheOwnershipOrder) {
  JournalScope journal;
  // Fails if an earlier test left its application published.
  EXPECT_EQ(GetPTApp(), nullptr);
  Hux::IHuxMessageQueueClient* client = InitModule();
  ASSERT_NE(client, nullptr);
  auto* app = static_cast<CQVPTAppModuleClient*>(client);
  EXPECT_EQ(GetPTApp(), static_cast<CQVPTApp*>(app));

  // The whole sequence is compared, so an added, missing or moved step fails the test, not just a
  // wrong name.
  const std::vector<std::string> construction = {
      "new account manager", "new address-book helper", "new meeting-process manager", "new auto-update manager",
      "new plug-in updaters", "new P2P helper", "new ping list", "new notification manager", "new messenger",
      "new media bridge", "publish application", "new web-service sink", "new data helper",
      "new legacy chat manager", "new meeting manager", "new sign-in helper", "new messenger services",
      "new notification setting listener"};
  EXPECT_EQ(journal.steps, construction);
  EXPECT_NE(app->GetDataHelper(), nullptr);
  EXPECT_NE(app->GetFBAuthHelper(), nullptr);
  EXPECT_NE(app->GetPTXmppMgr(), nullptr);

  // The vector stays registered; emptying it leaves only the teardown steps for the second
  // comparison.
  journal.steps.clear();
  EXPECT_EQ(TermModule(client), 0);
  EXPECT_EQ(GetPTApp(), nullptr);
  // From "clear application" on, the objects built before publishing go in reverse order of
  // construction. The file-content manager, absent from the construction list, goes after the
  // messenger, which may still report file events to it.
  const std::vector<std::string> expected = {
      "delete web-service sink", "delete data helper", "delete sign-in helper", "delete legacy chat manager",
      "delete meeting manager", "delete file checker", "delete sticker manager",
      "delete call-history manager", "delete notification setting manager",
      "delete notification setting listener", "delete link crawler", "clear application", "delete media bridge",
      "delete messenger", "delete file-content manager", "delete notification manager", "delete ping list", "delete P2P helper",
      "delete plug-in updaters", "delete auto-update manager", "delete meeting-process manager",
      "delete address-book helper", "delete account manager"};
  EXPECT_EQ(journal.steps, expected);
}

TEST(ModuleClientTest, TermModuleOfNullIsMinusOne) { EXPECT_EQ(TermModule(nullptr), -1); }

class ModuleClientFixture : public testing::Test {
 protected:
  // A fatal failure here skips the test body but not TearDown, where TermModule(nullptr) would
  // then answer -1 and add a second failure.
  void SetUp() override {
    client_ = InitModule();
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(TermModule(client_), 0); }
  Hux::IHuxMessageQueueClient* client_ = nullptr;
};

TEST_F(ModuleClientFixture, QueryInterfaceAnswersTheThreeClassIdsOnly) {
  void* api = client_->QueryInterface("kelunet.class.IQVPTAppAPI");
  void* provider = client_->QueryInterface("kelunet.class.IQVAppProvider");
  void* idle = client_->QueryInterface("kelunet.class.CLASS_ID_IQVIdleHandler");
  ASSERT_NE(api, nullptr);
  ASSERT_NE(provider, nullptr);
  ASSERT_NE(idle, nullptr);
  EXPECT_NE(api, provider);
  EXPECT_NE(api, idle);
  EXPECT_NE(provider, idle);
  // All three are parts of the one application object.
  auto* app = static_cast<CQVPTApp*>(static_cast<CQVPTAppModuleClient*>(client_));
  // The cast to each base yields the address of that base part. The lookup returns void*, so it
  // must already be this adjusted address for a caller to cast it straight back to the interface.
  EXPECT_EQ(api, static_cast<IQVPTAppAPI*>(app));
  EXPECT_EQ(provider, static_cast<Hux::IQVAppProvider*>(app));
  EXPECT_EQ(idle, static_cast<Hux::IQVIdleHandler*>(app));

  // Ids match exactly: null, empty, lower-case and trailing-space variants all find nothing.
  for (const char* id : {static_cast<const char*>(nullptr), "", "kelunet.class.iqvptappapi",
                         "kelunet.class.IQVPTAppAPI ", "kelunet.class.Other"}) {
    EXPECT_EQ(client_->QueryInterface(id), nullptr) << (id ? id : "(null)");
  }
  EXPECT_STREQ(client_->GetModuleId(), "com.kelunet.module.PTApp");
}

TEST_F(ModuleClientFixture, OnMessageResults) {
  CQVMBMessage_NotifyNetworkStateChanged network;
  network.Set_State(0);
  network.Set_Flag(1);
  Hux::HuxMQ_Msg good;
  ASSERT_TRUE(network.FlattenToMsg(good));
  Hux::HuxMQ_Msg cut = good;
  cut.payload.pop_back();  // ends inside the last field

  // Result codes: 4 for a null name even with a good message, 7 when the name is ours but the
  // message is null or does not parse, 0 when it is handled or the name is not ours.
  EXPECT_EQ(client_->OnMessage(nullptr, 0, &good, 0), 4);
  EXPECT_EQ(client_->OnMessage(Hux::kMBNameNetworkState, 0, &good, 0), 0);
  EXPECT_EQ(client_->OnMessage(Hux::kMBNameNetworkState, 0, &cut, 0), 7);
  EXPECT_EQ(client_->OnMessage(Hux::kMBNameNetworkState, 0, nullptr, 0), 7);
  // Another message's archive does not parse as this one.
  CQVMBMessage_NotifyAppActive active;
  Hux::HuxMQ_Msg activeMsg;
  ASSERT_TRUE(active.FlattenToMsg(activeMsg));
  EXPECT_EQ(client_->OnMessage(Hux::kMBNameNetworkState, 0, &activeMsg, 0), 7);
  // A name differing only in letter case is not ours.
  EXPECT_EQ(client_->OnMessage("com.Kelu.app.mainboard.NetworkState", 0, &cut, 0), 0);
  // A foreign name gives 0 even with a null message, which under our own name gives 7, so the name
  // decides first.
  EXPECT_EQ(client_->OnMessage("com.Kelu.app.mainboard.other", 0, nullptr, 0), 0);
}

TEST_F(ModuleClientFixture, FacadeHandsOutMembers) {
  auto* app = static_cast<CQVPTApp*>(static_cast<CQVPTAppModuleClient*>(client_));
  EXPECT_EQ(app->SetUISink(nullptr), 1);
  EXPECT_EQ(app->GetUISink(), nullptr);
  EXPECT_EQ(app->GetWebService(), nullptr);
  EXPECT_EQ(app->GetDataHelperIface(), static_cast<IQVPTSettingHelper*>(app->GetDataHelper()));
  EXPECT_EQ(app->GetProductHelper(), static_cast<IKeluProductHelper*>(app));
  // No signed-in messenger account yet.
  EXPECT_EQ(app->IsMessengerAccountReady(), 0);
  // The messenger object was already built during InitModule, but the accessor withholds it until
  // an account is ready.
  EXPECT_EQ(app->GetMessenger(), nullptr);
  EXPECT_EQ(app->IsMessengerEnabled(), 0);
  EXPECT_EQ(app->GetEnabledMessenger(), nullptr);
  EXPECT_EQ(app->IsInMeeting(), 0);
  EXPECT_EQ(app->GetActiveConfInstance(), nullptr);
  EXPECT_EQ(app->IsOnPremVersion(), 0);
  EXPECT_EQ(app->OnPremOp1(), 1);
  EXPECT_EQ(app->ExtOp18(), -1);
  // The product object is the partner edition: slot 40 signs in with the partner record, and without a web
  // service that is answered 1 before anything is sent.
  QV_webservice::PartnerLoginRecord record;
  record.loginType = 96;
  record.text = u"tok";
  IQVPTAppAPIExt& ext = *app;
  // Read beforehand so that the comparison does not depend on the starting value; taking over the
  // record would show up as 96.
  const int loginType = app->GetLoginType();
  EXPECT_EQ(ext.ExtOp40(&record), 1);
  EXPECT_EQ(app->GetLoginType(), loginType) << "no login type is taken without a web service";
}

TEST(CrashReportTest, MissingReporterIsNotLoaded) {
  EXPECT_EQ(AddCrashReportProperty(u"name", u"value", 1), -1);
}

}  // namespace
}  // namespace pt_app_test

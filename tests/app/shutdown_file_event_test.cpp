// A file event the messenger sends while the application is being taken down reaches a live file-content
// manager (the address sanitizer reports a manager deleted before the messenger that still points at it).
#include <gtest/gtest.h>

#include <string>

#include "app/app_journal.h"
#include "messenger/messenger.h"
#include "messenger/messenger_user_info.h"
#include "messenger_files/file_share_info.h"
#include "messenger_store/messenger_data.h"
#include "module_test_harness.h"
#include "signin/account_manager.h"

namespace shutdown_file_event_test {

class ShutdownFileEventTest : public testing::Test, protected ModuleTestHarness {
 protected:
  void TearDown() override {
    SetAppJournalObserver(nullptr);
    StopModule();
  }
  hux_test::RecordingUISink ui_;
};

TEST_F(ShutdownFileEventTest, AFileEventBetweenTheStepsOfTheShutDownReachesALiveFileContentManager) {
  CQVPTApp* app = StartModule(ui_);
  ASSERT_NE(app, nullptr);
  app->AccountManager().SetMessengerJid(u"ann@chat.example.com", u"xmpp-1");
  ns_kelu_messager::CKeluMessenger* messenger = app->GetMessenger();
  ASSERT_NE(messenger, nullptr);
  // The messenger takes over the account: its store now reports file events to the file-content manager.
  MessengerUserInfo user;
  user.jid = u"ann@chat.example.com";
  messenger->ApplyUserInfo(user);
  ASSERT_EQ(messenger->GetMessengerData()->GetUserKey(), u"ann@chat.example.com");

  // Every step of the shut-down while the messenger lives, each with a share saved in its store.
  bool messengerGone = false;
  int events = 0;
  SetAppJournalObserver([&](const std::string& step) {
    if (step == "delete messenger") messengerGone = true;
    if (messengerGone || step.rfind("delete", 0) != 0) return;
    auto* share = new ns_kelu_messager::CKeluFileShareInfo();
    share->SetWebFileId(Hux::CStringW(u"web-") + Hux::CStringW(std::u16string(step.begin(), step.end())));
    events += messenger->GetMessengerData()->AddShareInfo(share);
  });
  TermModule(client_);
  client_ = nullptr;
  SetAppJournalObserver(nullptr);
  EXPECT_TRUE(messengerGone);
  EXPECT_GT(events, 5) << "share events were sent while the application went";
}

}  // namespace shutdown_file_event_test

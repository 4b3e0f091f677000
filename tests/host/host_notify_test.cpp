// The host's notification settings: a snooze set after sign-in syncs through the session's private
// storage and suppresses the next message; the settings are listed and survive a restart.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "host_run.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::MissingLines;
using host_test::RunSignedInChat;
using host_test::ScratchFolder;

TEST(HostNotifyTest, SnoozeSuppressesAndSettingsAreListed) {
  ScratchFolder data;
  const std::string script =
      R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "first", "after_ms": 100},)"
      R"( {"from": "bob@chat.example", "id": "m-2", "body": "second", "after_ms": 3000}]})";
  HostRun run = RunSignedInChat(
      "await msg first 30000\nsnooze 60\nmute room@conference.chat.example\n"
      "mentions other@conference.chat.example\ndnd 25:00 7:00\nsnooze x\nawait msg second 30000\n"
      "dnd 22:00 7:30\nnotify-settings\n",
      script, data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(
      MissingLines(run.out, {"host: notify 1 notify", "host: snooze -> 1", "host: dnd -> 1", "host: mute -> 1",
                             "host: mentions -> 1", "host: dnd -> bad time (HH:MM)", "host: snooze -> bad minutes",
                             "host: notify 2 suppress", "host: notify-settings snooze 60 active=1",
                             "host: notify-settings channel room@conference.chat.example mute",
                             "host: notify-settings channel other@conference.chat.example mentions"}),
      "")
      << run.out;
  // Whether the period runs now depends on the wall clock.
  EXPECT_NE(run.out.find("host: notify-settings dnd 22:00-07:30 in-period="), std::string::npos) << run.out;

  // A restart reads the settings from the local copy before the server answers.
  HostRun again = RunSignedInChat("notify-settings\n", R"({"messages": []})", data.path());
  ASSERT_TRUE(WIFEXITED(again.status) && WEXITSTATUS(again.status) == 0) << again.out;
  EXPECT_TRUE(HasLine(again.out, "host: notify-settings channel room@conference.chat.example mute")) << again.out;
  EXPECT_NE(again.out.find("host: notify-settings dnd 22:00-07:30"), std::string::npos) << again.out;
}

}  // namespace

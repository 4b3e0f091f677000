/*
 * Sends one fixed sequence of calls through the sink and provider interfaces to a recording and a
 * printing sink, and compares the text each makes of it. Both write arguments the same way:
 * strings quoted, escaped and in UTF-8, byte buffers as hex, pointers as ptr or null. The
 * recording sink can also be given return values by method name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "recording_ui_sink.h"
#include "ui/printing_ui_sink.h"

namespace {

using ::testing::ElementsAre;

// Drives a sink through the interfaces the module sees.
void DriveThroughInterfaces(IQVPTAppUISink* sink, Hux::IQVUIProvider* provider) {
  int record = 0;
  provider->ReportAppState(3, 2, 0);
  sink->OnPTAppEvent(69, 0);
  sink->OnPTAppEventEx(16, 0, &record);
  sink->OnAccountNames(0, u"Ann \"A\"", nullptr);
  // The emoji is a surrogate pair in UTF-16 and must come out as four UTF-8 bytes; the number
  // needs more than 32 bits.
  sink->OnNotificationEvent(u"b\U0001F600@x", -5000000000LL, 1, 0);
  // The zero byte in the middle shows that the length bounds the hex text, not a terminator.
  const uint8_t bytes[] = {0x3c, 0x00, 0xff};
  sink->OnCustomMessage(15, bytes, 3);
  sink->IsHandlingJoin();
  sink->GetPartnerSink()->OnPartnerConfState(2, nullptr);
}

TEST(UISinkTest, RecordingSinkKeepsEveryCallInOrderAsText) {
  hux_test::RecordingUISink sink;
  DriveThroughInterfaces(&sink, &sink);
  EXPECT_THAT(sink.Lines(), ElementsAre("ReportAppState 3 2 0", "OnPTAppEvent 69 0", "OnPTAppEventEx 16 0 ptr",
                                        "OnAccountNames 0 \"Ann \\\"A\\\"\" null",
                                        "OnNotificationEvent \"b\xF0\x9F\x98\x80@x\" -5000000000 1 0",
                                        "OnCustomMessage 15 3c00ff 3", "IsHandlingJoin", "OnPartnerConfState 2 null"));
  // The int it points to went out of scope with the driver function, so the pointer is compared
  // and not dereferenced.
  EXPECT_NE(sink.calls()[2].data, nullptr);
  EXPECT_THAT(sink.ArgsOf("OnPTAppEvent"), ElementsAre("69 0"));
}

TEST(UISinkTest, RecordingSinkAnswersWhatTheTestSets) {
  hux_test::RecordingUISink sink;
  IQVPTAppUISink* ui = &sink;
  EXPECT_EQ(ui->IsHandlingJoin(), 0);
  sink.SetAnswer("IsHandlingJoin", 1);
  int creds = 0;
  // Answers are stored as integers, so a pointer result is passed as intptr_t.
  sink.SetAnswer("PromptProxyAuth", reinterpret_cast<intptr_t>(&creds));
  EXPECT_EQ(ui->IsHandlingJoin(), 1);
  EXPECT_EQ(ui->PromptProxyAuth(u"proxy", 8080, u"d"), &creds);
  EXPECT_EQ(ui->OnPTAppEvent(1, 0), 0);
}

TEST(UISinkTest, PrintingSinkWritesOneLinePerCall) {
  std::ostringstream out;
  Hux::PrintingUISink sink(out);
  DriveThroughInterfaces(&sink, &sink);
  // The newline must be escaped to keep the call on one line.
  sink.OnChatSaved(u"line\nbreak");
  EXPECT_EQ(out.str(),
            "ui.ReportAppState 3 2 0\n"
            "ui 69 0\n"
            "ui.OnPTAppEventEx 16 0 ptr\n"
            "ui.OnAccountNames 0 \"Ann \\\"A\\\"\" null\n"
            "ui.OnNotificationEvent \"b\xF0\x9F\x98\x80@x\" -5000000000 1 0\n"
            "ui.OnCustomMessage 15 3c00ff 3\n"
            "ui.IsHandlingJoin\n"
            "ui.OnPartnerConfState 2 null\n"
            "ui.OnChatSaved \"line\\nbreak\"\n");
}

}  // namespace

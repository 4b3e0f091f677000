/*
 * Covers the calendar plug-in support: version comparison, launch source parsing, the meeting JSON
 * and the Outlook plug-in update. The update helper sends a version query through the web service,
 * accepts only the answer carrying its request id, and asks for a download when the offered
 * version is newer than the installed one and not already waiting. When the download is done it
 * writes version.json beside the package, and GetReadyOutlookPluginVersion reads that manifest
 * back to decide whether the package can be offered. The installed version comes from the registry
 * double and the waiting package from the update folder, so the tests steer the helper by changing
 * those two.
 */
#include "maintenance/plugin_download_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_clock.h"
#include "fake_meeting_item.h"
#include "fake_web_service.h"
#include "hux/registry.h"
#include "hux/string_convert.h"
#include "scoped_host_doubles.h"

namespace {

// Numbers of the two maintenance calls in the fake web service, used to count queries and
// downloads separately.
constexpr int kQuery = 5;
constexpr int kDownload = 6;
constexpr char16_t kOutlookKey[] = u"CLSID\\{6C1F2E4A-3B7D-4E59-9A0C-8D2B5F7E1A34}\\InprocServer32";

TEST(PluginVersionTest, ComparesMajorMinorBuild) {
  struct {
    const char16_t* a;
    const char16_t* b;
    // Parts compare as numbers, so 10 is above 9. A missing or non-numeric part counts as 0, which
    // makes "1.2" equal to "1.2.0" and "x.2" higher than "0.1", and a fourth part is ignored.
    int expected;
  } cases[] = {{u"1.2.10", u"1.2.9", 1}, {u"1.3", u"1.2.99", 1},   {u"1.2", u"1.2.0", 0},
               {u"1.2.3.4", u"1.2.3.5", 0}, {u"", u"0.0.1", -1}, {u"x.2", u"0.1", 1}};
  for (const auto& k : cases) {
    EXPECT_EQ(ComparePluginVersions(k.a, k.b), k.expected) << Hux::ToUtf8String(k.a);
    // Swapping the arguments must flip the sign, so the order is consistent in both directions.
    EXPECT_EQ(ComparePluginVersions(k.b, k.a), -k.expected);
  }
  EXPECT_TRUE(IsPluginVersionText(u"4.1.0"));
  // The version text becomes part of a file name in the update folder, so path characters, blanks
  // and line breaks must be refused.
  for (const char16_t* bad : {u"", u"../4", u"4.1.0\n", u"4 1"}) EXPECT_FALSE(IsPluginVersionText(bad));
}

TEST(PluginLaunchSourceTest, ScreenShareFromTheOutlookAddIn) {
  using P = std::map<std::string, Hux::CStringW>;
  EXPECT_EQ(ParsePluginLaunchSource(P{{"from", u"WINOUTLOOKPLUGIN"}}), 3);
  EXPECT_EQ(ParsePluginLaunchSource(P{{"from", u"winOutlookPlugin"}, {"launchtype", u"GROUPshare"}}), 4);
  EXPECT_EQ(ParsePluginLaunchSource(P{{"from", u"macOutlookPlugin"}, {"launchtype", u"groupShare"}}), 4);
  // The launch type counts only together with an Outlook source; from elsewhere the same group
  // share stays 3. Both texts are compared without regard to case.
  EXPECT_EQ(ParsePluginLaunchSource(P{{"from", u"web"}, {"launchtype", u"groupShare"}}), 3);
}

// The meeting as the calendar plug-ins read it: every member, sorted and compact, texts as UTF-8 escapes.
TEST(PluginMeetingJsonTest, WritesEveryMemberOfTheMeeting) {
  using hux_test::FakeMeetingItem;
  FakeMeetingItem item;
  // Larger than 32 bits, so a narrowing on the way to the JSON text would show.
  item.SetMeetingNumber(9876543210);
  item.SetOriginalMeetingNumber(-1);
  item.SetMeetingType(3);
  item.SetStartTime(1700000000);
  item.SetDuration(45);
  item.SetPassword(u"p\"w");
  item.SetEnableJBH(1);
  // The item stores "off" switches while the JSON has "enable" members, so this 1 comes out as
  // enableHostVideo false.
  item.SetHostVideoOff(1);
  item.SetUsePMI(1);
  item.SetSignedInUsersOnly(1);
  item.SetRestrictJoinDomains(u"a.example");
  item.SetTopic(u"R\u00e9union");
  item.Set(26, u"https://join.example/j/1");
  item.Set(FakeMeetingItem::kInvitationEmail, u"line1\nline2");
  item.SetThirdPartyAudioText(u"dial 1");
  Hux::CStringA out;
  ASSERT_EQ(BuildMeetingJsonForPlugin(&item, out), 1);
  // Numbers such as the meeting key, duration and start time are written as strings, and the text
  // ends with a line break. The third-party text is written even though third-party audio is not
  // enabled.
  EXPECT_EQ(std::string(out.c_str()),
            "{\"audioOption\":2,\"duration\":\"45\",\"enable3rdPartyAudio\":false,\"enableHostVideo\":false,"
            "\"enableJBH\":true,\"enableParticipantsVideo\":true,\"enableTelephony\":true,\"enableVoIP\":true,"
            "\"invitationEmail\":\"line1\\nline2\",\"isSignedInUsersMeetingOn\":true,"
            "\"joinUrl\":\"https://join.example/j/1\",\"meetingKey\":\"9876543210\","
            "\"meetingPassword\":\"p\\\"w\",\"originalMeetingNumber\":\"-1\",\"recurrence\":true,"
            "\"restrictJoinDomains\":\"a.example\",\"startTime\":\"1700000000\",\"subject\":\"R\\u00E9union\","
            "\"thirdPartyAudio\":\"dial 1\",\"usePMI\":true}\n");

  // No item, or one without a meeting number: nothing.
  out = "kept";
  EXPECT_EQ(BuildMeetingJsonForPlugin(nullptr, out), 0);
  FakeMeetingItem empty;
  EXPECT_EQ(BuildMeetingJsonForPlugin(&empty, out), 0);
  // A refused item leaves the caller's buffer as it was, instead of clearing it.
  EXPECT_EQ(std::string(out.c_str()), "kept");
}

TEST(PluginMeetingJsonTest, AudioOptionFollowsThirdPartyThenVoIPAndTelephony) {
  struct Case {
    int voipOff, telephonyOff, thirdParty, expected;
  };
  // Third-party audio gives 3 whatever the other switches say. Otherwise both kinds available give
  // 2, VoIP alone gives 1, and anything without VoIP gives 0.
  for (const Case& c : {Case{0, 0, 0, 2}, Case{0, 1, 0, 1}, Case{1, 0, 0, 0}, Case{1, 1, 0, 0}, Case{1, 1, 1, 3},
                        Case{0, 0, 1, 3}}) {
    hux_test::FakeMeetingItem item;
    item.SetMeetingNumber(5);
    item.SetVoIPOff(c.voipOff);
    item.SetTelephonyOff(c.telephonyOff);
    item.SetThirdPartyAudio(c.thirdParty);
    Hux::CStringA out;
    ASSERT_EQ(BuildMeetingJsonForPlugin(&item, out), 1);
    const std::string json = out.c_str();
    // audioOption sorts first, so a prefix check is enough, and the comma after the number keeps a
    // longer number from matching.
    EXPECT_EQ(json.rfind("{\"audioOption\":" + std::to_string(c.expected) + ",", 0), 0u)
        << c.voipOff << c.telephonyOff << c.thirdParty << " " << json;
  }
}

class OutlookHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_.SetWebService(&ws_);
    // File names are appended to this folder directly, so it has to end with a separator.
    folder_ = Hux::ToUtf8String(GetOutlookPluginUpdateFolder());
  }
  void Install(const char16_t* version) {
    doubles_.registry.WriteString(platform::RegistryRoot::kClassesRoot, kOutlookKey, u"Version", version);
  }
  // Writes the manifest by hand, with or without the package, because a version counts as waiting
  // only when both are there.
  void Manifest(const std::string& version, bool withPackage) {
    std::ofstream(folder_ + "version.json") << "{\"version\":\"" << version << "\",\"installer\":\"" << version
                                            << ".msi\",\"checkSum\":\"\"}";
    if (withPackage) std::ofstream(folder_ + version + ".msi") << "pkg";
  }
  // A version answer for the query just sent.
  int Answer(const char16_t* version) {
    return helper_.OnVersionInfo(version, u"https://dl.example/p.msi", u"notes",
                                 Hux::FromUtf8(ws_.last_request_id()), 0);
  }
  int Downloads() const { return ws_.CountCalls(hux_test::kWsMaintenance, kDownload); }

  // The clock, the doubles and the web service come before the helper, so they exist when it is
  // built and outlive it.
  hux_test::ScopedFakeClock clock_;
  hux_test::ScopedHostDoubles doubles_;
  hux_test::FakeWebService ws_;
  COutlookPluginDownloadHelper helper_;
  std::string folder_;
};

TEST_F(OutlookHelperTest, ChecksEvery12HoursOnlyWhenInstalled) {
  EXPECT_EQ(helper_.IsCheckDue(), 0) << "not installed, yet stamped";
  Install(u"4.1.0");
  EXPECT_EQ(helper_.IsCheckDue(), 0);
  clock_.Advance(Hux::TimeDelta::FromHours(12));
  // Exactly 12 hours after the stamp is already due; the stamp was set by the first call, while
  // nothing was installed.
  EXPECT_EQ(helper_.IsCheckDue(), 1);
  clock_.AdvanceWall(-Hux::TimeDelta::FromMinutes(1));
  // This rests on the previous due call having stamped the time anew. Measured from the first
  // stamp, only 11 hours and 59 minutes would have passed.
  EXPECT_EQ(helper_.IsCheckDue(), 1) << "a clock set back makes it due";
  helper_.CheckForUpdate();
  EXPECT_EQ(ws_.CountCalls(hux_test::kWsMaintenance, kQuery), 1);
  EXPECT_EQ(doubles_.appContext.GetString(u"OutlookPlugin.version", u"CorvelChat", u"-"), u"4.1.0");
}

TEST_F(OutlookHelperTest, DownloadsOnlyANewerVersionNotAlreadyWaiting) {
  Install(u"4.0.9");
  helper_.CheckForUpdate();
  // An answer with a foreign request id is not taken and returns 0.
  EXPECT_EQ(helper_.OnVersionInfo(u"4.1.0", u"u", u"n", u"other", 0), 0);
  Manifest("4.1.0", true);
  // A return of 1 means the answer belonged to this helper, not that a download was started.
  EXPECT_EQ(Answer(u"4.1.0"), 1);
  EXPECT_EQ(Downloads(), 0) << "the package is already there";
  // The manifest stays behind, so this shows that a manifest without its package does not hold
  // back the download.
  std::filesystem::remove(folder_ + "4.1.0.msi");
  EXPECT_EQ(Answer(u"4.1.0"), 1);
  ASSERT_EQ(Downloads(), 1);
  // The target name is built from the version, not from the file name in the address.
  EXPECT_EQ(ws_.CallsTo(hux_test::kWsMaintenance, kDownload)[0].args,
            "\"https://dl.example/p.msi\", \"" + folder_ + "4.1.0.msi\", 0");
  EXPECT_EQ(Answer(u"../../evil"), 1);
  // The same version as the installed one, so there is nothing newer to fetch.
  EXPECT_EQ(Answer(u"4.0.9"), 1);
  EXPECT_EQ(Downloads(), 1) << "neither a path nor an older version is fetched";

  // The fake service writes no file, so the test puts the package in place before reporting the
  // download as done.
  std::ofstream(folder_ + "4.1.0.msi") << "pkg";
  ASSERT_EQ(helper_.OnDownloadDone(helper_.PendingRequestId(), u"", 0), 1);
  std::ifstream in(folder_ + "version.json");
  std::string manifest((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(manifest,
            "{\n   \"checkSum\" : \"\",\n   \"installer\" : \"4.1.0.msi\",\n   \"releaseNotes\" : \"notes\",\n"
            "   \"version\" : \"4.1.0\"\n}\n");
  EXPECT_EQ(GetReadyOutlookPluginVersion(), u"4.1.0");
  // The request is closed once its completion has been handled.
  EXPECT_TRUE(helper_.PendingRequestId().IsEmpty());
}

TEST_F(OutlookHelperTest, ReadyPackageNeedsASafeInstallerAndAMatchingChecksum) {
  Install(u"4.0.0");
  std::ofstream(folder_ + "4.2.0.msi") << "abc";
  // Rewrites the manifest before each question, so every expectation below stands on its own.
  auto manifest = [&](const std::string& installer, const std::string& sum) {
    std::ofstream(folder_ + "version.json")
        << "{\"version\":\"4.2.0\",\"installer\":\"" << installer << "\",\"checkSum\":\"" << sum << "\"}";
    return GetReadyOutlookPluginVersion();
  };
  // With an empty checksum the package is accepted without comparison.
  EXPECT_EQ(manifest("4.2.0.msi", ""), u"4.2.0");
  // The MD5 of "abc", which is the content of the package file.
  EXPECT_EQ(manifest("4.2.0.msi", "900150983cd24fb0d6963f7d28e17f72"), u"4.2.0");
  EXPECT_EQ(manifest("4.2.0.msi", "00000000000000000000000000000000"), u"");
  // The installer name must stay inside the update folder, so a name leading out of it is refused.
  EXPECT_EQ(manifest("../4.2.0.msi", ""), u"");
  // A manifest cut off in the middle counts as no manifest, and the version comes back empty.
  std::ofstream(folder_ + "version.json") << "{\"version\":";
  EXPECT_EQ(GetReadyOutlookPluginVersion(), u"");
}

}  // namespace

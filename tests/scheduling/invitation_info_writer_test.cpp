/*
 * Checks the XML that the invitation writer builds from added buddies, and the sequence numbers,
 * server address and login state of the notification manager.
 */
#include "scheduling/invitation_info_writer.h"

#include <gtest/gtest.h>

#include "scheduling/notification_mgr.h"
#include "scoped_random.h"

namespace {

TEST(InvitationInfoWriterTest, EmptyDocumentPrintsNothing) {
  FNAppXML::CFNXML_InvittionInfo_Writer w;
  Hux::CStringA out;
  // An empty name is refused with 0 and opens no section, so ToString succeeds with no text at
  // all, not even the root element.
  EXPECT_EQ(w.AddFBIMBuddy("", 1, 0), 0);
  EXPECT_EQ(w.ToString(out), 1);
  EXPECT_TRUE(out.IsEmpty());
}

TEST(InvitationInfoWriterTest, SectionsInFirstUseOrderAndFailedEntriesCarryTheirReason) {
  FNAppXML::CFNXML_InvittionInfo_Writer w;
  EXPECT_EQ(w.AddEmailBuddy("a@x.com", 1, 0), 1);
  EXPECT_EQ(w.AddFBIMBuddy("Ann", 1, 0), 1);
  // Email was used first and so comes first. Only the failed entry gets the success and reason
  // attributes, and its name is escaped for XML.
  EXPECT_EQ(w.AddFBIMBuddy("Bob & <Co>", 0, 5), 1);
  Hux::CStringA out;
  ASSERT_EQ(w.ToString(out), 1);
  EXPECT_EQ(out,
            "<Invitation><Email><Buddy>a@x.com</Buddy></Email><FBIM><Buddy>Ann</Buddy>"
            "<Buddy success=\"0\" reason=\"5\">Bob &amp; &lt;Co&gt;</Buddy></FBIM></Invitation>");
}

TEST(NotificationMgrTest, SequenceWrapsBelowOneThousand) {
  // 1998 % 1000 gives a start of 998, so three calls pass the wrap: 999, 0, 1.
  hux_test::ScopedRandom random({1998});
  CKeluNotificationMgr m;
  m.Init(nullptr, nullptr);  // starts at 1998 % 1000
  EXPECT_EQ(m.NextSequence(), 999);
  EXPECT_EQ(m.NextSequence(), 0);
  EXPECT_EQ(m.NextSequence(), 1);
  EXPECT_EQ(m.GetChannelStatusText(), u"**NA**");
}

TEST(NotificationMgrTest, NetworkChangeAndLoginResult) {
  CKeluNotificationMgr m;
  m.SetServerUrl(u"gw.example");
  // A result for another server also returns 1 but leaves the address; only the matching one
  // clears it.
  EXPECT_EQ(m.OnLoginResult(u"other", 0, u""), 1);
  EXPECT_EQ(m.GetServerUrl(), u"gw.example");
  m.OnLoginResult(u"gw.example", 0, u"");
  EXPECT_TRUE(m.GetServerUrl().IsEmpty());
  EXPECT_EQ(m.SetLoginToken(u"t", u""), 1);
  EXPECT_EQ(m.IsLoginDone(), 1);
  EXPECT_EQ(m.SendAnswerType3(0, u"j", u"t"), 0);
}

}  // namespace

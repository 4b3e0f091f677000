/*
 * Runs one meeting instance against a fake host, a recording sink and a peer that plays the
 * meeting process from inside the test process. The sink's answer to an invitation is fixed first,
 * then a single conference status sets off the sending, and the peer waits for the notification
 * that follows. Its XML is checked twice, as exact text and by parsing it back with TinyXML.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "meetings/meeting_start_request.h"
#include "conf_instance_doubles.h"
#include "ipc_test_peer.h"
#include "meetings/conf_instance.h"
#include "qvx_ipc/conf_messages.h"

namespace {

// A started meeting reports that it runs: its invitations go out and the process hears how each went, as a
// document that reads back as the same entries.
TEST(InvitationDocumentTest, TheMeetingProcessReceivesTheResultOfEachInvitation) {
  conf_test::FakeInstanceHost host;
  conf_test::RecordingInstanceSink sink;
  CQVXConfInstance instance(conf_test::MakeLaunchParams(1));
  instance.SetSink(&sink);
  LaunchResult result;
  // The test's own process id takes the place of a launched process, because the peer connects
  // from this same process.
  result.processId = static_cast<uint32_t>(::getpid());
  instance.CreateListener(result);
  ipc_test::TestPeer peer;
  ASSERT_TRUE(peer.Connect());
  ASSERT_TRUE(instance.GetListener()->GetChannelThread()->WaitConnected(3000));

  auto* request = new MeetingStartRequest();
  request->AddInvitee(u"Ann & Co", u"ann@x", u"", u"");
  request->AddInvitee(u"", u"nameless@x", u"", u"");  // invited, but no entry
  request->SetPhoneList({u"a@x.com", u"b@x.com"});
  instance.SetStartRequest(request);
  // Set before the status arrives: these two values come back as the success and reason attributes
  // below.
  sink.invitationResult = 0;
  sink.invitationReason = 5;
  instance.OnConferenceStatus(u"", 0, 11);
  EXPECT_EQ(sink.Of("SendCallInvitation").size(), 2u);

  int at = peer.WaitFor(CQVMBMessage_NotifyInvitationSent::kMsgNumber);
  ASSERT_GE(at, 0);
  CQVMBMessage_NotifyInvitationSent m;
  Hux::HuxMQ_Msg msg = peer.At(static_cast<size_t>(at));
  ASSERT_TRUE(m.ParseMsg(msg));
  const std::string xml = m.Get_XMLInvitation().c_str();
  // Three rules show here: the ampersand is escaped, the nameless invitee leaves no element, and
  // both phone list addresses share one Buddy, joined by a semicolon.
  EXPECT_EQ(xml,
            "<Invitation><FBIM><Buddy success=\"0\" reason=\"5\">Ann &amp; Co</Buddy></FBIM>"
            "<Email><Buddy success=\"0\" reason=\"5\">a@x.com;b@x.com</Buddy></Email></Invitation>");

  TiXmlDocument doc;
  doc.Parse(xml.c_str());
  ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
  TiXmlElement* root = doc.RootElement();
  ASSERT_NE(root, nullptr);
  TiXmlElement* fbim = root->FirstChildElement("FBIM");
  ASSERT_NE(fbim, nullptr);
  TiXmlElement* buddy = fbim->FirstChildElement("Buddy");
  ASSERT_NE(buddy, nullptr);
  EXPECT_STREQ(buddy->GetText(), "Ann & Co");
  int reason = 0;
  EXPECT_EQ(buddy->QueryIntAttribute("reason", &reason), TIXML_SUCCESS);
  EXPECT_EQ(reason, 5);
  EXPECT_EQ(buddy->NextSiblingElement("Buddy"), nullptr);
  TiXmlElement* email = root->FirstChildElement("Email");
  ASSERT_NE(email, nullptr);
  EXPECT_STREQ(email->FirstChildElement("Buddy")->GetText(), "a@x.com;b@x.com");
  instance.Close();
}

}  // namespace

// The messages a session marked unread, asked of the message server through the web service: the reply's
// stanzas go to the XMPP client wrapped in the history envelope, come back as history and are stored, and the UI
// hears once per session when its last one is in.

#include <string>
#include <vector>

#include "messenger_fakes.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"
#include "qv_webservice/xms_requests.h"

namespace messenger_test {
namespace {

class QueryHost : public MessengerHost {
 public:
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return ws ? ws->Iface9() : nullptr; }
  hux_test::FakeWebService* ws = nullptr;
};

Hux::CStringA UnreadStanza(const std::string& id, const std::string& from) {
  return Hux::CStringA(("<message type='chat' id='" + id + "' from='" + from + "/r' to='me@kelu.example'><body>b " +
                        id + "</body><klext t='1700000000000'/></message>")
                           .c_str());
}

class MarkedUnreadQueryTest : public MessengerTest {
 protected:
  // The messenger withdraws what it asked of the web service: it goes first.
  void TearDown() override { messenger_.reset(); }
  void SetUp() override {
    host_.ws = &ws_;
    messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    KnowPeer();
    Connect();
    // The marked-unread list fetched once the chat session is up is answered and out of the way.
    for (const std::string& id : ws_.PendingRequestIds())
      ws_.Complete(id, [](QV_webservice::BaseRequest* r) { r->resultCode = 0; });
    loop_.RunUntilIdle();
    ws_.ClearCalls();
  }
  int Query(const Hux::CStringW& session, Hux::CStringW* id) {
    return messenger_->QueryMarkUnreadMessages(session, 0x11223344, 0x55, 6, 7, *id);
  }
  // The stanzas fed to the XMPP client, in order.
  std::vector<std::string> Fed() const {
    std::vector<std::string> fed;
    for (const auto& c : client_->calls()) {
      if (c.op == "ParseStanza") fed.push_back(c.args[0]);
    }
    return fed;
  }

  QueryHost host_;
  hux_test::FakeWebService ws_;
  hux_test::ManualLoop loop_{&env_.clock};
};

TEST_F(MarkedUnreadQueryTest, NothingIsAskedWithoutASessionOrWhenTheWebServiceRefuses) {
  Hux::CStringW id = u"unchanged";
  EXPECT_EQ(Query(Hux::CStringW(), &id), 0);
  EXPECT_EQ(ws_.CountCalls(9, 0), 0);
  ws_.SetAnswer(9, 0, 0);
  EXPECT_EQ(Query(kPeer, &id), 0);
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
  EXPECT_EQ(U8(id), "unchanged");
  host_.ws = nullptr;
  EXPECT_EQ(Query(kPeer, &id), 0);
}

TEST_F(MarkedUnreadQueryTest, EachSessionsStanzasComeBackStoredAndTheSessionIsReportedOnceItsLastIsIn) {
  Data().AddOrUpdateBuddy(u"a@kelu.example", u"a@mail.example", Hux::CStringW(), u"A", Hux::CStringW(), 0, 0,
                          Hux::CStringW(), Hux::CStringW(), 0, 0);
  Hux::CStringW id;
  ASSERT_EQ(Query(kPeer, &id), 1);
  ASSERT_EQ(ws_.PendingRequestIds(), std::vector<std::string>{U8(id)});
  auto* request = static_cast<QV_webservice::XMS_QueryMessages*>(ws_.PendingRequest(U8(id)));
  EXPECT_EQ(request->typeCode, QV_webservice::kRequestQueryMessages);
  EXPECT_EQ(U8(request->session), U8(kPeer));
  EXPECT_EQ(request->value1, 0x5511223344);
  EXPECT_EQ(request->value2, 6);
  EXPECT_EQ(request->value3, 7);
  // Sessions in ascending order; within one, the stanzas in the reply's order.
  ASSERT_TRUE(ws_.Complete(U8(id), [](QV_webservice::BaseRequest* r) {
    auto* q = static_cast<QV_webservice::XMS_QueryMessages*>(r);
    q->resultCode = 0;
    q->reply[kPeer] = {UnreadStanza("m-2", "peer@kelu.example"), UnreadStanza("m-3", "peer@kelu.example")};
    q->reply[u"a@kelu.example"] = {UnreadStanza("m-1", "a@kelu.example")};
  }));
  ui_.calls.clear();
  loop_.RunUntilIdle();
  const std::string r = U8(id);
  const std::vector<std::string> fed = Fed();
  ASSERT_EQ(fed.size(), 3u);
  const std::string envelope = "<req id=\"" + r + "\" type=\"3\" option=\"0\" /></bp></message>";
  EXPECT_NE(fed[0].find("<bp><msg id=\"m-1\" last=\"true\" />" + envelope), std::string::npos) << fed[0];
  EXPECT_NE(fed[1].find("<bp><msg id=\"m-2\" last=\"false\" />" + envelope), std::string::npos) << fed[1];
  EXPECT_NE(fed[2].find("<bp><msg id=\"m-3\" last=\"true\" />" + envelope), std::string::npos) << fed[2];
  client_->Process();
  EXPECT_EQ(ui_.CountPrefix("unreadquery "), 2) << ::testing::PrintToString(ui_.calls);
  EXPECT_EQ(ui_.CountPrefix("unreadquery 0 " + r + " a@kelu.example [ m-1 ]"), 1);
  EXPECT_EQ(ui_.CountPrefix("unreadquery 0 " + r + " peer@kelu.example [ m-2 m-3 ]"), 1);
  // Stored under the sender's bare address, though the stanzas name a full one.
  for (const char16_t* m : {u"m-2", u"m-3"}) {
    const CKeluMessage* stored = Data().GetOrLoadMessage(kPeer, m);
    ASSERT_NE(stored, nullptr) << U8(m);
    EXPECT_EQ(U8(stored->GetSenderJid()), U8(kPeer));
  }
  EXPECT_NE(Data().GetOrLoadMessage(u"a@kelu.example", u"m-1"), nullptr);
}

TEST_F(MarkedUnreadQueryTest, AReplyWithoutStanzasIsReportedAtOnceWithItsResult) {
  Hux::CStringW id;
  ASSERT_EQ(Query(kPeer, &id), 1);
  ASSERT_TRUE(ws_.Complete(U8(id), [](QV_webservice::BaseRequest* r) { r->resultCode = 5; }));
  ui_.calls.clear();
  loop_.RunUntilIdle();
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"unreadquery 5 " + U8(id) + " peer@kelu.example [ ]"}));
  EXPECT_TRUE(Fed().empty());
}

TEST_F(MarkedUnreadQueryTest, TheStandInAnswersWithTheQueriedSessionsStoredStanzas) {
  ws_.SetStoredMessages({{kPeer, {UnreadStanza("m-9", "peer@kelu.example")}},
                         {u"a@kelu.example", {UnreadStanza("m-8", "a@kelu.example")}}});
  Hux::CStringW id;
  ASSERT_EQ(Query(kPeer, &id), 1);
  ui_.calls.clear();
  loop_.RunUntilIdle();
  client_->Process();
  EXPECT_EQ(ui_.CountPrefix("unreadquery "), 1) << ::testing::PrintToString(ui_.calls);
  EXPECT_EQ(ui_.CountPrefix("unreadquery 0 " + U8(id) + " peer@kelu.example [ m-9 ]"), 1);
}

}  // namespace
}  // namespace messenger_test

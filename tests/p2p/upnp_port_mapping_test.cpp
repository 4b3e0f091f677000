#include "maintenance/p2plib/upnp_port_mapping.h"

#include <gtest/gtest.h>

#include "hux/string_convert.h"
#include "maintenance/p2plib/p2p_client.h"
#include "platform/testing/fake_web_service.h"
#include "tests/p2p/upnp_gateway.h"

namespace {

using p2plib::UPNPPortMapping;

// The web-service stand-in carries the HTTP requests, as the helper's thread hands them to it.
class StandInHandler : public ISyncUrlRequestHandler {
 public:
  int SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                         const Hux::CStringA& body, Hux::CStringA& response) override {
    return ws.SendSyncUrlRequest(url, headers, headerCount, body, response);
  }
  hux_test::FakeWebService ws;
};

class UPnPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.SetUrlRequestHandler(&handler_);
    client_.upnp().SetSearchAddress(gateway_.search_address(), gateway_.search_port());
  }
  p2p_test::UPnPGateway gateway_;
  StandInHandler handler_;
  p2plib::P2PClient client_;
};

TEST_F(UPnPTest, MapsChecksAndDeletesAPort) {
  int error = -1;
  uint16_t port = client_.AddUPnPMapping(error);
  ASSERT_NE(port, 0);
  EXPECT_EQ(gateway_.mappings().at(port), port);
  EXPECT_EQ(client_.upnp().control_url(), "http://127.0.0.1:" + std::to_string(gateway_.http_port()) + "/ctl");
  EXPECT_EQ(client_.upnp().service_type(), "urn:schemas-upnp-org:service:WANIPConnection:1");
  EXPECT_TRUE(client_.CheckUPnPMapping(port, error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(client_.GetExternalIp(), u"203.0.113.1");
  client_.DeleteUPnPMapping(port);
  EXPECT_TRUE(gateway_.mappings().empty());
  EXPECT_EQ(gateway_.searches(), 3);  // one search (sent three times), cached afterwards

  std::vector<p2p_test::UPnPGateway::SoapCall> calls = gateway_.calls();
  ASSERT_FALSE(calls.empty());
  const std::string& add = calls[0].body;
  std::string local = Hux::Utf16ToUtf8(client_.GetLocalIpText().view());
  std::string p = std::to_string(port);
  EXPECT_NE(add.find("<NewPortMappingDescription>Kelu UDP at " + local + ":" + p + " </NewPortMappingDescription>"),
            std::string::npos)
      << add;
  EXPECT_NE(add.find("<NewExternalPort>" + p + "</NewExternalPort>"), std::string::npos);
  EXPECT_NE(add.find("<NewInternalClient>" + local + "</NewInternalClient>"), std::string::npos);
  EXPECT_NE(calls[0].headers.find("SOAPAction:\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\""),
            std::string::npos);
  EXPECT_NE(calls.back().headers.find("SOAPAction:urn:schemas-upnp-org:service:WANIPConnection:1#DeletePortMapping"),
            std::string::npos);
}

TEST_F(UPnPTest, AnotherInternalPortIsNotSamePort) {
  gateway_.SetPortSkew(1);
  int error = -1;
  uint16_t port = client_.AddUPnPMapping(error);
  ASSERT_NE(port, 0);
  EXPECT_FALSE(client_.CheckUPnPMapping(port, error));
  EXPECT_EQ(error, p2plib::kUPnPNotSamePort);
  EXPECT_STREQ(p2plib::UPnPErrorName(error), "NotSamePort");
  // A port the gateway does not map: the request fails.
  EXPECT_FALSE(client_.CheckUPnPMapping(static_cast<uint16_t>(port + 1), error));
  EXPECT_EQ(error, p2plib::kUPnPRequestFailed);
}

TEST_F(UPnPTest, NoGatewayAndNoHandlerAreReported) {
  gateway_.SetSilent(true);
  int error = -1;
  EXPECT_EQ(client_.AddUPnPMapping(error), 0);
  EXPECT_EQ(error, p2plib::kUPnPNoGateway);
  EXPECT_FALSE(client_.CheckUPnPMapping(20000, error));
  EXPECT_EQ(error, p2plib::kUPnPNoGateway);

  UPNPPortMapping bare;
  EXPECT_FALSE(bare.GetSpecificPortMappingEntry(20000, error));
  EXPECT_EQ(error, p2plib::kUPnPNoHandler);
}

TEST(UPnPParseTest, SearchReplyGivesLocationBaseAndTarget) {
  struct Case {
    const char* reply;
    bool ok;
    const char* location;
    const char* base;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.1:5000/rootDesc.xml\r\nST: upnp:rootdevice\r\n", true,
       "http://192.168.1.1:5000/rootDesc.xml", "http://192.168.1.1:5000"},
      {"HTTP/1.1 200 OK\nlocation:http://10.0.0.1/a/b.xml \nst:x\n", true, "http://10.0.0.1/a/b.xml",
       "http://10.0.0.1"},
      {"HTTP/1.1 200 OK\r\nLoCaTiOn: http://10.0.0.1\r\n", true, "http://10.0.0.1", "http://10.0.0.1"},
      {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n", false, "", ""},
      {"HTTP/1.1 200 OK\r\nLOCATION http://10.0.0.1/", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string location, base, target;
    EXPECT_EQ(UPNPPortMapping::ParseSearchReply(c.reply, location, base, target), c.ok) << c.reply;
    if (!c.ok) continue;
    EXPECT_EQ(location, c.location);
    EXPECT_EQ(base, c.base);
  }
}

TEST(UPnPParseTest, DescriptionTakesTheFirstServiceOfTheConnectionDevice) {
  std::string type, control;
  ASSERT_TRUE(UPNPPortMapping::ParseDescription(
      p2p_test::UPnPGateway::Description("urn:schemas-upnp-org:service:WANIPConnection:1"), type, control));
  EXPECT_EQ(type, "urn:schemas-upnp-org:service:WANIPConnection:1");
  EXPECT_EQ(control, "/ctl");

  std::string wrongRoot = p2p_test::UPnPGateway::Description("x");
  wrongRoot.replace(wrongRoot.find("InternetGatewayDevice"), 21, "MediaServer");
  std::string lineBreak = p2p_test::UPnPGateway::Description("urn:a&quot;&#13;&#10;X-Injected: 1");
  std::string deep = "<root>" + std::string(100000, '<') + "</root>";
  for (const std::string& bad : {wrongRoot, lineBreak, deep, std::string("<root><device>"), std::string()})
    EXPECT_FALSE(UPNPPortMapping::ParseDescription(bad, type, control)) << bad.substr(0, 80);
}

TEST(UPnPParseTest, ALongServiceTypeFitsTheWholeBody) {
  std::string type = "urn:" + std::string(3000, 'x');
  std::string body = UPNPPortMapping::SoapBody(type, "AddPortMapping", "<?xml version=\"1.0\"?>",
                                               "<NewProtocol>UDP</NewProtocol>\r\n", true);
  EXPECT_NE(body.find("xmlns:u=\"" + type + "\""), std::string::npos);
  EXPECT_EQ(body.substr(body.size() - 17), "</s:Envelope>\r\n\r\n");
}

TEST(UPnPParseTest, SoapAnswersNeedTheElementTwoLevelsDown) {
  std::string text;
  EXPECT_TRUE(UPNPPortMapping::ReadSoapAnswer("<E><B><R><NewInternalPort> 20000 </NewInternalPort></R></B></E>",
                                              "NewInternalPort", text));
  EXPECT_EQ(text, "20000");
  for (const char* bad : {"<E><B><NewInternalPort>1</NewInternalPort></B></E>", "<E/>", "not xml", ""})
    EXPECT_FALSE(UPNPPortMapping::ReadSoapAnswer(bad, "NewInternalPort", text)) << bad;
}

}  // namespace

#include "maintenance/p2plib/upnp_port_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "maintenance/p2plib/p2p_client.h"
#include "maintenance/p2plib/udp_socket.h"
#include "platform/testing/fake_web_service.h"
#include "tests/p2p/upnp_gateway.h"

namespace {

using p2plib::UPNPPortMapping;

// The web-service stand-in carries the HTTP requests, as the helper's thread hands them to it.
class StandInHandler : public ISyncUrlRequestHandler {
 public:
  int SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                         const Hux::CStringA& body, Hux::CStringA& response) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      urls.push_back(Hux::Utf16ToUtf8(url.view()));
    }
    return ws.SendSyncUrlRequest(url, headers, headerCount, body, response);
  }
  // How often the URL was asked for.
  int Asked(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(urls.begin(), urls.end(), url));
  }
  hux_test::FakeWebService ws;
  std::mutex mutex;
  std::vector<std::string> urls;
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

// Any host of the LAN can answer a search: only the default gateway's answer counts, and only URLs on its
// own address are fetched or posted to.
TEST_F(UPnPTest, OnlyTheGatewayAndUrlsOnItCount) {
  int error = -1;
  gateway_.SetAnswerFromOtherAddress(true);
  EXPECT_EQ(client_.AddUPnPMapping(error), 0);
  EXPECT_EQ(error, p2plib::kUPnPNoGateway);
  EXPECT_GT(gateway_.searches(), 0);
  gateway_.SetAnswerFromOtherAddress(false);

  const std::string port = std::to_string(gateway_.http_port());
  struct Case {
    const char* name;
    std::string locationAuthority;
    std::string controlUrl;
  } cases[] = {
      {"location on another host", "127.0.0.2:" + port, "/ctl"},
      {"location with a user part", "127.0.0.1:" + port + "@127.0.0.2:" + port, "/ctl"},
      {"location on a name", "localhost:" + port, "/ctl"},
      {"absolute control URL on another host", "", "http://127.0.0.2:" + port + "/ctl"},
      {"absolute control URL over https", "", "https://127.0.0.1:" + port + "/ctl"},
      {"control URL naming another authority", "", "//127.0.0.2:" + port + "/ctl"},
      {"control URL with a user part", "", "http://127.0.0.1:" + port + "@127.0.0.2:" + port + "/ctl"},
      {"control URL with a backslash", "", "/\\127.0.0.2/ctl"},
  };
  for (const Case& c : cases) {
    std::string description = p2p_test::UPnPGateway::Description("urn:schemas-upnp-org:service:WANIPConnection:1");
    description.replace(description.find("<controlURL>/ctl<"), 17, "<controlURL>" + c.controlUrl + "<");
    gateway_.SetDescription(description);
    gateway_.SetLocationAuthority(c.locationAuthority);
    client_.ResetUPnP();
    EXPECT_EQ(client_.AddUPnPMapping(error), 0) << c.name;
    EXPECT_EQ(error, p2plib::kUPnPNoGateway) << c.name;
  }
  EXPECT_TRUE(gateway_.calls().empty());
}

// Any host of the LAN can send from the gateway's address: a datagram that is no usable answer is dropped
// and the search waits on for the gateway's own.
TEST_F(UPnPTest, JunkFromTheGatewaysAddressNeverEndsASearch) {
  const std::string port = std::to_string(gateway_.http_port());
  const std::string noLocation = "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n";
  // Each location line ends before another header: a datagram is trimmed, so a last line would not read.
  const std::string otherHost =
      "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.2:" + port + "/rootDesc.xml\r\nST: upnp:rootdevice\r\n\r\n";
  const std::string https =
      "HTTP/1.1 200 OK\r\nLOCATION: https://127.0.0.1:" + port + "/rootDesc.xml\r\nST: upnp:rootdevice\r\n\r\n";
  const std::string nothingThere =
      "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:1/rootDesc.xml\r\nST: upnp:rootdevice\r\n\r\n";
  const std::string zero(1, '\0');
  const std::vector<std::vector<std::string>> cases = {
      {noLocation}, {otherHost}, {https}, {zero}, {nothingThere}, {noLocation, otherHost, https, zero, nothingThere}};
  for (const auto& junk : cases) {
    gateway_.SetJunkBeforeAnswer(junk);
    client_.ResetUPnP();
    int error = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(client_.AddUPnPMapping(error), 0) << junk.size() << " " << junk[0];
    EXPECT_EQ(error, p2plib::kUPnPSuccess);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

// What the gateway's address sends is read with care: a location on another host is never asked for, one
// that does not read is asked for once however often it is repeated, and neither ends the search.
TEST_F(UPnPTest, ALocationIsFetchedOnlyOnTheGatewayAndOncePerSearch) {
  const std::string port = std::to_string(gateway_.http_port());
  const std::string elsewhere = "http://127.0.0.2:" + port + "/rootDesc.xml";
  const std::string unreadable = "http://127.0.0.1:" + port + "/missing.xml";
  // A header after the location: a datagram is trimmed before it is read, so a last line has no line end.
  const auto reply = [](const std::string& location) {
    return "HTTP/1.1 200 OK\r\nLOCATION: " + location + "\r\nST: upnp:rootdevice\r\n\r\n";
  };
  gateway_.SetJunkBeforeAnswer({reply(elsewhere), reply(unreadable), reply(unreadable), reply(unreadable)});
  int error = -1;
  EXPECT_NE(client_.AddUPnPMapping(error), 0);
  EXPECT_EQ(error, p2plib::kUPnPSuccess);
  EXPECT_EQ(handler_.Asked(elsewhere), 0);
  EXPECT_EQ(handler_.Asked(unreadable), 1);
  EXPECT_EQ(handler_.Asked("http://127.0.0.1:" + port + "/rootDesc.xml"), 1);
}

// A control URL is resolved against the description's URL (or its URLBase) as URLs are: an absolute one
// on the gateway itself is taken.
TEST_F(UPnPTest, AControlUrlIsResolvedAgainstTheDescription) {
  const std::string authority = "127.0.0.1:" + std::to_string(gateway_.http_port());
  struct Case {
    std::string control;
    std::string urlBase;
    std::string resolved;
  } cases[] = {
      {"http://" + authority + "/abs/ctl", "", "http://" + authority + "/abs/ctl"},
      {"ctl/IPConn", "", "http://" + authority + "/ctl/IPConn"},
      // Put after the base's host, these once named other hosts; resolved, they are paths on the gateway.
      {"@127.0.0.2:1/ctl", "", "http://" + authority + "/@127.0.0.2:1/ctl"},
      {".nip.io/ctl", "", "http://" + authority + "/.nip.io/ctl"},
      {"/ctl", "http://" + authority + "/base/", "http://" + authority + "/ctl"},
      {"ctl", "http://" + authority + "/base/", "http://" + authority + "/base/ctl"},
  };
  for (const Case& c : cases) {
    std::string description = p2p_test::UPnPGateway::Description("urn:schemas-upnp-org:service:WANIPConnection:1");
    description.replace(description.find("<controlURL>/ctl<"), 17, "<controlURL>" + c.control + "<");
    if (!c.urlBase.empty())
      description.replace(description.find("<device>"), 8, "<URLBase>" + c.urlBase + "</URLBase><device>");
    gateway_.SetDescription(description);
    client_.ResetUPnP();
    int error = -1;
    EXPECT_NE(client_.AddUPnPMapping(error), 0) << c.control;
    EXPECT_EQ(client_.upnp().control_url(), c.resolved);
  }
}

TEST(UPnPParseTest, UrlReferencesResolveAsUrlsDo) {
  const std::string base = "http://192.168.1.1:5000/desc/root.xml?x=1#f";
  struct Case {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"http://192.168.1.1:80/c", "http://192.168.1.1:80/c"},
      {"https://10.0.0.1/c", "https://10.0.0.1/c"},
      {"//10.0.0.1/c", "http://10.0.0.1/c"},
      {"/ctl", "http://192.168.1.1:5000/ctl"},
      {"ctl", "http://192.168.1.1:5000/desc/ctl"},
      {"a/b?q", "http://192.168.1.1:5000/desc/a/b?q"},
      {"?q", "http://192.168.1.1:5000/desc/root.xml?q"},
      {"#g", "http://192.168.1.1:5000/desc/root.xml?x=1#g"},
      {"", "http://192.168.1.1:5000/desc/root.xml?x=1"},
      {"1:2/ctl", "http://192.168.1.1:5000/desc/1:2/ctl"},  // a scheme starts with a letter
      {"ctl:x", "ctl:x"},
      {"/\\10.0.0.1/c", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UPNPPortMapping::ResolveUrl(base, c.reference), c.resolved) << c.reference;
  EXPECT_EQ(UPNPPortMapping::ResolveUrl("http://192.168.1.1:5000", "ctl"), "http://192.168.1.1:5000/ctl");
  EXPECT_EQ(UPNPPortMapping::ResolveUrl("http://192.168.1.1", "/c"), "http://192.168.1.1/c");
}

TEST(UPnPGatewayTest, TheDefaultRouteNamesTheGateway) {
  const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
  struct Case {
    const char* name;
    std::string table;
    std::optional<uint32_t> gateway;
  } cases[] = {
      {"default route", head + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n", 0xC0A80101},
      {"after a link route",
       head + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\neth0\t00000000\tFE01000A\t0003\t0\t0\t0\t0\n",
       0x0A0001FE},
      {"route down", head + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\n", std::nullopt},
      {"no gateway flag", head + "eth0\t00000000\t0101A8C0\t0001\t0\t0\t100\t00000000\n", std::nullopt},
      {"no default route", head + "eth0\t0001A8C0\t0101A8C0\t0003\t0\t0\t0\t00FFFFFF\n", std::nullopt},
      {"not hexadecimal", head + "eth0\t00000000\t0101A8CZ\t0003\t0\t0\t100\t00000000\n", std::nullopt},
      {"only the column names", head, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(p2plib::DefaultGatewayFromRoutes(c.table), c.gateway) << c.name;
  EXPECT_EQ(p2plib::DefaultGateway("/nonexistent/route"), std::nullopt);

  // Searching the SSDP group without a default route sends nothing.
  p2p_test::UPnPGateway gateway;
  UPNPPortMapping mapper;
  mapper.SetSearchAddress(0xEFFFFFFA, gateway.search_port());
  mapper.SetRouteFile("/nonexistent/route");
  int error = -1;
  EXPECT_FALSE(mapper.Discover(error));
  EXPECT_EQ(error, p2plib::kUPnPNoGateway);
}

TEST(UPnPGatewayTest, UrlsOnTheGatewayOnly) {
  const uint32_t gateway = 0xC0A80101;  // 192.168.1.1
  struct Case {
    const char* url;
    bool on;
  } cases[] = {
      {"http://192.168.1.1:5000/ctl", true},
      {"HTTP://192.168.1.1/x", true},
      {"http://192.168.1.1", true},
      {"http://192.168.1.1:5000@10.0.0.1/ctl", false},
      {"http://user@192.168.1.1/ctl", false},
      {"http://192.168.1.1.example.com/ctl", false},
      {"http://192.168.1.10/ctl", false},
      {"http://192.168.0.257/ctl", false},  // an octet past 255 carries into none of the others
      {"http://0300.0250.1.1/ctl", false},
      {"http://3232235777/ctl", false},
      {"http://192.168.1.1:/ctl", false},
      {"http://192.168.1.1:99999/ctl", false},
      {"http://192.168.1.1:5000http://10.0.0.1/ctl", false},
      {"https://192.168.1.1/ctl", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(UPNPPortMapping::IsUrlOnHost(c.url, gateway), c.on) << c.url;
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
      // A one-letter host: its path starts at index 8, the first place a path may start.
      {"HTTP/1.1 200 OK\r\nLOCATION: http://h/d.xml\r\n", true, "http://h/d.xml", "http://h"},
      {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n", false, "", ""},
      {"HTTP/1.1 200 OK\r\nLOCATION http://10.0.0.1/", false, "", ""},
      // Replies are trimmed before they are read: the location may be the last line, without a line end.
      {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://10.0.0.1/d.xml", true, "http://10.0.0.1/d.xml",
       "http://10.0.0.1"},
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
  // The connection device must sit inside a WAN device, not directly in the gateway's list.
  const std::string noWanLevel =
      "<root><device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList>"
      "<device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList>"
      "<service><serviceType>urn:x</serviceType><controlURL>/ctl</controlURL></service>"
      "</serviceList></device></deviceList></device></root>";
  std::string lanDevice = p2p_test::UPnPGateway::Description("x");
  lanDevice.replace(lanDevice.find("device:WANDevice:1"), 18, "device:LANDevice:1");
  for (const std::string& bad :
       {wrongRoot, lineBreak, deep, noWanLevel, lanDevice, std::string("<root><device>"), std::string()})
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

// Which URLs from chat peers are fetched: every spelling of a local address is refused, names by what they
// resolve to.

#include "messenger_files/public_url.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ns_im_crawler::HostAddress;
using ns_im_crawler::PublicUrl;

HostAddress PublicUrlV4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  HostAddress h;
  h.bytes[0] = a;
  h.bytes[1] = b;
  h.bytes[2] = c;
  h.bytes[3] = d;
  return h;
}

TEST(PublicUrlTest, EverySpellingOfALocalAddressIsRefused) {
  struct Case {
    const char* url;
    bool fetchable;
  } cases[] = {
      {"https://example.com/x.png", true},
      {"HTTP://Example.com:8080/x", true},
      {"http://example.com./x", true},
      {"http://93.184.216.34/x", true},
      {"http://[2606:2800:220:1:248:1893:25c8:1946]/x", true},
      {"http://[::ffff:93.184.216.34]/x", true},
      {"http://under_score.example/x", true},
      // IPv4 in its other forms
      {"http://0177.0.0.1/", false},
      {"http://0x7f.0.0.1/", false},
      {"http://0x7F000001/", false},
      {"http://2130706433/", false},
      {"http://017700000001/", false},
      {"http://127.1/", false},
      {"http://127.0.1/", false},
      {"http://10.0x10.0.1/", false},
      {"http://0/", false},
      {"http://0.0.0.0/", false},
      {"http://127.0.0.1./", false},
      {"http://127.0.0.1../", false},
      {"http://169.254.169.254/latest", false},
      {"http://100.64.0.1/", false},
      {"http://172.16.0.1/", false},
      {"http://192.168.1.1/", false},
      {"http://224.0.0.1/", false},
      {"http://255.255.255.255/", false},
      // numbers that are no valid address are no names either
      {"http://256.0.0.1/", false},
      {"http://172.256.0.1/", false},
      {"http://10.0.0.256/", false},
      {"http://1.2.3.4.5/", false},
      {"http://08.0.0.1/", false},
      {"http://example.0x1g/", true},
      {"http://example.123/", false},
      // IPv6
      {"http://[::1]/", false},
      {"http://[0:0:0:0:0:0:0:1]/", false},
      {"http://[::]/", false},
      {"http://[::127.0.0.1]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[::ffff:7f00:1]/", false},
      {"http://[::ffff:10.0.0.1]/", false},
      {"http://[64:ff9b::a9fe:a9fe]/", false},
      {"http://[2002:7f00:1::]/", false},
      {"http://[fe80::1]/", false},
      {"http://[fe80::1%25eth0]/", false},
      {"http://[fc00::1]/", false},
      {"http://[fd12:3456::1]/", false},
      {"http://[ff02::1]/", false},
      {"http://[::1]x/", false},
      {"http://[::1/", false},
      // user information and authority ends
      {"http://127.0.0.1\\@example.com/", false},
      {"http://example.com@127.0.0.1/", false},
      {"http://a@b@127.0.0.1/", false},
      {"http://127.0.0.1#@example.com/", false},
      {"http://127.0.0.1?@example.com/", false},
      {"http://example.com:80@127.0.0.1/", false},
      {"http://127.0.0.1:80x/", false},
      // names that are local by their form, and hosts that are not well formed
      {"http://localhost/x", false},
      {"http://LOCALHOST./x", false},
      {"http://a.localhost/x", false},
      {"http://%31%32%37.0.0.1/", false},
      {"http://exa mple.com/", false},
      {"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/", false},  // fullwidth digits
      {"http:///nohost", false},
      {"http://./", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/x", false},
      {"http:/\\example.com/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PublicUrl::IsFetchable(c.url), c.fetchable) << c.url;
}

// Each special-purpose range at both of its ends, and the addresses just outside it, spelt out here rather
// than taken from the filter's own table.
TEST(PublicUrlTest, SpecialPurposeRangesAreRefusedToTheirLastAddress) {
  const char* refused[] = {
      "0.0.0.0", "0.255.255.255", "10.0.0.0", "10.255.255.255", "100.64.0.0", "100.127.255.255", "127.0.0.0",
      "127.255.255.255", "169.254.0.0", "169.254.255.255", "172.16.0.0", "172.31.255.255", "192.0.0.0",
      "192.0.0.255", "192.0.2.0", "192.0.2.255", "192.31.196.0", "192.31.196.255", "192.52.193.0",
      "192.52.193.255", "192.88.99.0", "192.88.99.255", "192.168.0.0", "192.168.255.255", "192.175.48.0",
      "192.175.48.255", "198.18.0.0", "198.19.255.255", "198.51.100.0", "198.51.100.255", "203.0.113.0",
      "203.0.113.255", "224.0.0.0", "239.255.255.255", "240.0.0.0", "255.255.255.255",
      // IPv6, and IPv4 carried in it
      "::", "::1", "::ffff:0:0", "::ffff:127.255.255.255", "::ffff:0:0:0", "::ffff:0:5db8:d822",
      "::ffff:0:ffff:ffff", "64:ff9b::a9fe:a9fe", "64:ff9b:1::", "64:ff9b:1:ffff:ffff:ffff:ffff:ffff",
      "64:ff9b:1::5db8:d822", "100::", "100::ffff:ffff:ffff:ffff", "100:0:0:1::", "100:0:0:1:ffff:ffff:ffff:ffff",
      "2001::", "2001:0:4136:e378:8000:63bf:3fff:fdd2", "2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db8::",
      "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "2002:7f00:1::", "2002:a00::", "2620:4f:8000::",
      "2620:4f:8000:ffff:ffff:ffff:ffff:ffff", "3fff::", "3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff", "5f00::",
      "5f00:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "fc00::", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "fe80::",
      "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "fec0::", "feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ff00::",
      "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
  };
  const char* public_[] = {
      "1.0.0.0", "9.255.255.255", "11.0.0.0", "100.63.255.255", "100.128.0.0", "126.255.255.255", "128.0.0.0",
      "169.253.255.255", "169.255.0.0", "172.15.255.255", "172.32.0.0", "191.255.255.255", "192.0.1.0",
      "192.0.3.0", "192.31.195.255", "192.31.197.0", "192.52.192.255", "192.52.194.0", "192.88.98.255",
      "192.88.100.0", "192.167.255.255", "192.169.0.0", "192.175.47.255", "192.175.49.0", "198.17.255.255",
      "198.20.0.0", "198.51.99.255", "198.51.101.0", "203.0.112.255", "203.0.114.0", "223.255.255.255",
      "::ffff:93.184.216.34", "64:ff9b::5db8:d822", "64:ff9b:2::", "64:ff9b:0:ffff::", "ff::", "100:0:0:2::",
      "1ff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "2001:200::", "2001:db7:ffff:ffff:ffff:ffff:ffff:ffff",
      "2001:db9::", "2002:5db8:d822::", "2620:4f:7fff:ffff:ffff:ffff:ffff:ffff", "2620:4f:8001::",
      "3ffe:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "3fff:1000::", "5eff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
      "5f01::", "fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "2606:2800:220:1:248:1893:25c8:1946",
  };
  for (const char* text : refused) {
    const auto address = PublicUrl::ParseAddress(text);
    ASSERT_TRUE(address) << text;
    EXPECT_FALSE(PublicUrl::IsPublic(*address)) << text;
  }
  for (const char* text : public_) {
    const auto address = PublicUrl::ParseAddress(text);
    ASSERT_TRUE(address) << text;
    EXPECT_TRUE(PublicUrl::IsPublic(*address)) << text;
  }
}

// Ports as URL parsers take them, on names and addresses alike.
TEST(PublicUrlTest, PortsOutsideTheirRangeAreRefused) {
  struct Case {
    const char* url;
    bool fetchable;
  } cases[] = {
      {"http://a.example:1/", true},        {"http://a.example:65535/", true},
      {"http://a.example:/", true},         {"http://a.example:0080/", true},
      {"http://a.example:0/", false},       {"http://a.example:65536/", false},
      {"http://a.example:99999/", false},   {"http://a.example:18446744073709551697/", false},
      {"http://93.184.216.34:0/", false},   {"http://93.184.216.34:70000/", false},
      {"http://[2606:2800:220:1::1]:65536/", false}, {"http://[2606:2800:220:1::1]:443/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(PublicUrl::IsFetchable(c.url, true), c.fetchable) << c.url;
}

// A host in another script is mapped as URL parsers map it before it is judged: in the filter of links the
// service crawls (which keeps names in other scripts) as in the one of pictures this client fetches.
TEST(PublicUrlTest, NonAsciiSpellingsOfLocalHostsAreRefusedInBothFilters) {
  const char* local[] = {
      "http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/",          // fullwidth digits
      "http://127\xe3\x80\x82" "0\xe3\x80\x82" "0\xe3\x80\x82" "1/",   // ideographic full stops
      "http://127\xef\xbc\x8e" "0\xef\xbc\x8e" "0\xef\xbc\x8e" "1/",   // fullwidth full stops
      "http://localhost\xe3\x80\x82/",                                    // localhost and a full stop
      "http://\xe2\x93\x9b\xe2\x93\x9e\xe2\x93\x92\xe2\x93\x90\xe2\x93\x9b\xe2\x93\x97\xe2\x93\x9e\xe2\x93\xa2\xe2\x93\xa3/",  // circled
      "http://\xef\xbc\xac\xef\xbc\xaf\xef\xbc\xa3\xef\xbc\xa1\xef\xbc\xac\xef\xbd\x88\xef\xbd\x8f\xef\xbd\x93\xef\xbd\x94/",  // fullwidth
      "http://a.\xe2\x93\x9b\xe2\x93\x9e\xe2\x93\x92\xe2\x93\x90\xe2\x93\x9bhost/",
      "http://\xe2\x91\xa0\xe2\x91\xa1\xe2\x91\xa6.0.0.1/",          // circled digits
      "http://\xef\xbc\x91\xef\xbc\x90.0.0.1:80/",
      "http://0x7f\xe3\x80\x82" "1/",
      "http://169.254.169.254\xe2\x80\x8b/",                               // a zero-width space drops out
      "http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1\xef\xbc\x9a" "80/",  // fullwidth colon
      "http://\xed\xa0\x80.example/",                                     // not UTF-8
  };
  for (const char* url : local) {
    EXPECT_FALSE(PublicUrl::IsFetchable(url, true)) << url;
    EXPECT_FALSE(PublicUrl::IsFetchable(url)) << url;
    EXPECT_FALSE(PublicUrl::IsFetchableResolved(url, [](const std::string&) {
      return std::vector<HostAddress>{PublicUrlV4(93, 184, 216, 34)};
    })) << url;
  }
  // A name in another script is crawled, in its ASCII form for the judging.
  const auto host = PublicUrl::Host("http://B\xc3\xbc" "cher.example./x", true);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->host, "xn--bcher-kva.example");
  EXPECT_TRUE(PublicUrl::IsFetchable("http://\xef\xbc\x99\xef\xbc\x93.184.216.34/", true));
}

TEST(PublicUrlTest, NamesAreJudgedByEveryAddressTheyResolveTo) {
  HostAddress v6Loopback;
  v6Loopback.v6 = true;
  v6Loopback.bytes[15] = 1;
  const std::map<std::string, std::vector<HostAddress>> names = {
      {"public.example", {PublicUrlV4(93, 184, 216, 34)}},
      {"local.example", {PublicUrlV4(127, 0, 0, 1)}},
      {"mixed.example", {PublicUrlV4(93, 184, 216, 34), PublicUrlV4(10, 0, 0, 1)}},
      {"six.example", {v6Loopback}},
  };
  std::vector<std::string> asked;
  auto resolver = [&](const std::string& name) {
    asked.push_back(name);
    auto it = names.find(name);
    return it == names.end() ? std::vector<HostAddress>() : it->second;
  };
  struct Case {
    const char* url;
    bool fetchable;
  } cases[] = {
      {"https://public.example/p.png", true}, {"https://PUBLIC.example./p.png", true},
      {"https://local.example/p.png", false}, {"https://mixed.example/p.png", false},
      {"https://six.example/p.png", false},   {"https://unknown.example/p.png", false},  // does not resolve
  };
  for (const Case& c : cases) EXPECT_EQ(PublicUrl::IsFetchableResolved(c.url, resolver), c.fetchable) << c.url;
  // Address literals are not resolved.
  asked.clear();
  EXPECT_TRUE(PublicUrl::IsFetchableResolved("http://93.184.216.34/", resolver));
  EXPECT_FALSE(PublicUrl::IsFetchableResolved("http://127.0.0.1/", resolver));
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(PublicUrl::IsFetchableResolved("https://public.example/", nullptr));
  // The system's resolver gives this computer's own name as local addresses.
  const std::vector<HostAddress> own = PublicUrl::ResolveWithSystem("localhost");
  EXPECT_FALSE(own.empty());
  for (const HostAddress& a : own) EXPECT_FALSE(PublicUrl::IsPublic(a));
}

}  // namespace

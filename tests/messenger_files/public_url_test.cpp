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

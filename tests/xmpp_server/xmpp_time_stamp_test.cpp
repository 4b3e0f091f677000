// The time stamps of archived messages (XEP-0082) read as ms since the epoch; anything else is refused.

#include <gtest/gtest.h>

#include "qvx_xmpp/strophe_client_factory.h"

namespace {

TEST(XmppTimeStampTest, ReadsUtcFractionsAndOffsetsAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    int64_t ms;
  };
  const Case cases[] = {
      {"2023-11-14T22:13:20Z", true, 1700000000000},
      {"2023-11-14T22:13:20.5Z", true, 1700000000500},
      {"2023-11-14T22:13:20.123456Z", true, 1700000000123},
      {"2023-11-15T03:43:20+05:30", true, 1700000000000},
      {"2023-11-14T21:13:20-01:00", true, 1700000000000},
      {"2023-11-14T22:13:20", false, 0},       // no zone
      {"2023-11-14 22:13:20Z", false, 0},      // no T
      {"2023-11-14T22:13:20.Z", false, 0},     // empty fraction
      {"2023-13-14T22:13:20Z", false, 0},      // month 13
      {"2023-11-14T-1:13:20Z", false, 0},      // signed field
      {"2023-11-14T22:13:20+5:30", false, 0},  // short offset
      {"2023-11-14T22:13:20Zjunk", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    int64_t ms = -1;
    EXPECT_EQ(qvx_xmpp::ParseXmppTimeStamp(c.text, &ms), c.ok) << c.text;
    EXPECT_EQ(ms, c.ok ? c.ms : -1) << c.text;
  }
}

}  // namespace

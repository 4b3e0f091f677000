// The time stamps of archived messages (XEP-0082) read as ms since the epoch; anything else is refused. And the
// server's clock read from its entity-time answer (XEP-0202), and how far ours is corrected by it.

#include <gtest/gtest.h>

#include "qvx_xmpp/server_clock.h"
#include "qvx_xmpp/strophe_client_factory.h"

namespace {

// Rows marked true differ in form but share one instant: 03:43:20 at +05:30 is 22:13:20Z the day
// before, and 21:13:20 at -01:00 is the same moment. Six fraction digits come out as whole ms,
// .123456 giving 123.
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
    // Starts at -1 so that a refusal can be seen to leave the caller's value untouched; the 0 in
    // the refused rows is not compared.
    int64_t ms = -1;
    EXPECT_EQ(qvx_xmpp::ParseXmppTimeStamp(c.text, &ms), c.ok) << c.text;
    EXPECT_EQ(ms, c.ok ? c.ms : -1) << c.text;
  }
}

// The server read its clock somewhere between sentMs and answeredMs, and its reading covers
// precisionMs. So the offset lies between serverMs - answeredMs and serverMs + precisionMs -
// sentMs. The expected value is 0 when that range holds 0, otherwise the end nearer to 0. To the
// ms, 500 read between 800 and 850 gives -350 to -299, hence -299.
TEST(ServerClockTest, AnAnswerCorrectsOurClockOnlyAsFarAsItCanTell) {
  struct Case {
    const char* what;
    int64_t serverMs, precisionMs, sentMs, answeredMs;
    int64_t offsetMs;
  } cases[] = {
      {"ours right, a whole second", 1700000000000, 1000, 1700000000400, 1700000000450, 0},
      {"ours right, read as asked", 1700000000000, 1000, 1700000000000, 1700000000010, 0},
      {"ours an hour behind", 1700000000000, 1000, 1699996400100, 1699996400150, 3599850},
      {"ours an hour ahead", 1700000000000, 1000, 1700003600100, 1700003600150, -3599100},
      {"ours 300 ms behind, to the ms", 1700000000500, 1, 1700000000150, 1700000000200, 300},
      {"ours 300 ms ahead, to the ms", 1700000000500, 1, 1700000000800, 1700000000850, -299},
      {"an answer before its question", 1700000000000, 1000, 1600000000000, 1599999999000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qvx_xmpp::ServerClockOffsetMs(c.serverMs, c.precisionMs, c.sentMs, c.answeredMs), c.offsetMs);
  }
}

// A time without a fraction counts as precise to 1000 ms, one written with .250 to 1 ms.
TEST(ServerClockTest, ReadsTheUtcOfAnEntityTimeResult) {
  // Fixes the namespace and closes the stanza, so the rows with a foreign namespace and with
  // cut-off XML are written out in full.
  auto answer = [](const std::string& type, const std::string& inner) {
    return "<iq type='" + type + "' from='localhost'><time xmlns='urn:xmpp:time'>" + inner + "</time></iq>";
  };
  struct Case {
    std::string stanza;
    bool ok;
    int64_t ms, precisionMs;
  } cases[] = {
      {answer("result", "<tzo>+00:00</tzo><utc>2023-11-14T22:13:20Z</utc>"), true, 1700000000000, 1000},
      {answer("result", "<utc>2023-11-14T22:13:20.250Z</utc>"), true, 1700000000250, 1},
      {answer("error", "<utc>2023-11-14T22:13:20Z</utc>"), false, 0, 0},
      {answer("result", "<utc>soon</utc>"), false, 0, 0},
      {answer("result", "<utc>1970-01-01T00:00:01Z</utc>"), false, 0, 0},  // no server's clock
      {answer("result", ""), false, 0, 0},
      {"<iq type='result'><time xmlns='other'><utc>2023-11-14T22:13:20Z</utc></time></iq>", false, 0, 0},
      {"<iq type='result'", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stanza);
    // Unlike ParseXmppTimeStamp, a refusal here must set both outputs to 0, which the -1 start
    // values make visible.
    int64_t ms = -1, precisionMs = -1;
    EXPECT_EQ(qvx_xmpp::ReadServerTimeAnswer(c.stanza, &ms, &precisionMs), c.ok);
    EXPECT_EQ(ms, c.ms);
    EXPECT_EQ(precisionMs, c.precisionMs);
  }
}

}  // namespace

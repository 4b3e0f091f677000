/*
 * Feeds literal JSON bodies to the partner reply parsers and checks both the returned 1 or 0 and
 * what the call leaves in the output object. The parser tests are tables walked by a loop, with
 * the body streamed into the failure message so that a failing row can be found. Where an output
 * may stay untouched, it is seeded with a recognisable old value first, which tells "left alone"
 * apart from "cleared". Wide results are converted to UTF-8 to compare with plain literals.
 */
#include "signin/partner_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/string_convert.h"

namespace {

// The last three fields give the record after the call, not the contents of the body. A row with
// result 0 must therefore repeat the seeded "keep", "keep", 7, and a row that does not want the
// refresh token expects "" even when the body carries r1.
struct TokenCase {
  const char* body;
  int wantRefresh;
  int result;
  const char* access;
  const char* refresh;
  int64_t expiresIn;
};

TEST(PartnerRepliesTest, TokenReply) {
  const std::vector<TokenCase> cases = {
      {R"({"access_token":"a1","refresh_token":"r1","expires_in":3600})", 1, 1, "a1", "r1", 3600},
      // The refresh token matters only when it is wanted.
      {R"({"access_token":"a1","expires_in":60})", 0, 1, "a1", "", 60},
      {R"({"access_token":"a1","expires_in":60})", 1, 0, "keep", "keep", 7},
      {R"({"access_token":"a1","refresh_token":"r1","expires_in":60})", 0, 1, "a1", "", 60},
      // A member of the wrong kind is skipped; the reply still counts.
      {R"({"access_token":"a1","expires_in":"3600"})", 0, 1, "a1", "", 0},
      {R"({"access_token":"a1","expires_in":36.5})", 0, 1, "a1", "", 0},
      {R"({"access_token":"a1","expires_in":4294967296})", 0, 1, "a1", "", 0},
      {R"({"access_token":"a1","expires_in":-5})", 0, 1, "a1", "", 0},
      {R"({"access_token":7,"expires_in":5})", 0, 1, "", "", 5},
      // Null or missing members fail and leave the record as it was.
      {R"({"access_token":"a1","expires_in":null})", 0, 0, "keep", "keep", 7},
      {R"({"access_token":null,"expires_in":5})", 0, 0, "keep", "keep", 7},
      {R"({"access_token":"a1","refresh_token":null,"expires_in":5})", 1, 0, "keep", "keep", 7},
      {R"(["access_token"])", 0, 0, "keep", "keep", 7},
      {"not json", 0, 0, "keep", "keep", 7},
      {"", 0, 0, "keep", "keep", 7},
  };
  for (const TokenCase& c : cases) {
    // A failing parse must leave an earlier record untouched; the others start fresh, as the flows do.
    PartnerTokenReply reply = c.result ? PartnerTokenReply() : PartnerTokenReply{u"keep", u"keep", 7};
    EXPECT_EQ(ParsePartnerTokenReply(Hux::CStringA(c.body), reply, c.wantRefresh), c.result) << c.body;
    EXPECT_EQ(Hux::WideToUtf8(reply.accessToken).str(), c.access) << c.body;
    EXPECT_EQ(Hux::WideToUtf8(reply.refreshToken).str(), c.refresh) << c.body;
    EXPECT_EQ(reply.expiresIn, c.expiresIn) << c.body;
  }
}

// The return value is 1 even for HTML or an empty body, so it cannot tell a caller whether an
// error was read. Starting from 77 and "old" proves the reset. 9999999999 does not fit int32_t and
// must give 0, where plain truncation would give 1410065407.
TEST(PartnerRepliesTest, ErrorReplyAlwaysResetsAndSucceeds) {
  struct Case {
    const char* body;
    int32_t code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({"code":4003003,"message":"bad device"})", 4003003, "bad device"},
      {R"({"code":"4003003","message":5})", 0, ""},
      {R"({"code":9999999999})", 0, ""},
      {"<html>gateway</html>", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    PartnerResult result{77, u"old"};
    EXPECT_EQ(ParsePartnerErrorReply(Hux::CStringA(c.body), result), 1) << c.body;
    EXPECT_EQ(result.code, c.code) << c.body;
    EXPECT_EQ(Hux::WideToUtf8(result.message).str(), c.message) << c.body;
  }
}

TEST(PartnerRepliesTest, CodeEmailAndContactIdReplies) {
  struct Case {
    // The three parsers share this signature, so one table can drive them all.
    int (*parse)(const Hux::CStringA&, Hux::CStringW&);
    const char* body;
    int result;
    const char* text;
  };
  // A result of 1 does not promise new text: {"code":5} succeeds yet leaves "old", because the
  // member is present but of the wrong kind.
  const std::vector<Case> cases = {
      {ParsePartnerCodeReply, R"({"code":"c-1"})", 1, "c-1"},
      {ParsePartnerCodeReply, R"({"code":5})", 1, "old"},
      {ParsePartnerCodeReply, R"({"code":null})", 0, "old"},
      {ParsePartnerCodeReply, R"({"email":"x"})", 0, "old"},
      {ParsePartnerEmailReply, R"({"email":"ann@example.com"})", 1, "ann@example.com"},
      {ParsePartnerContactIdReply, R"({"contactId":"ct-9"})", 1, "ct-9"},
      {ParsePartnerContactIdReply, "garbage", 0, "old"},
  };
  for (const Case& c : cases) {
    Hux::CStringW text(u"old");
    EXPECT_EQ(c.parse(Hux::CStringA(c.body), text), c.result) << c.body;
    EXPECT_EQ(Hux::WideToUtf8(text).str(), c.text) << c.body;
  }
}

TEST(PartnerRepliesTest, KnownErrorCodes) {
  for (int32_t code : {4001000, 4002000, 4003000, 4003003, 4003006, 4011000, 4041000})
    EXPECT_EQ(IsKnownPartnerErrorCode(code), 1) << code;
  // 4003001 lies between the known 4003000 and 4003003, so codes must match exactly, not by range
  // or prefix.
  for (int32_t code : {0, 4003001, 4000000, -1}) EXPECT_EQ(IsKnownPartnerErrorCode(code), 0) << code;
}

}  // namespace

/*
 * Exercises the JSON reader and writer for server pushes, first through the free functions of
 * server_push and then through PushPayloadCryptoService, which takes the record by pointer.
 * Parsing answers 1 or 0 and fills the record only when the whole payload is accepted, so refused
 * cases check that the record still holds what it held before. Amendments are also written out and
 * read back, to show that the two directions agree.
 */
#include "signin/server_push_payload.h"

#include <gtest/gtest.h>

#include <string>

#include "signin/push_crypto_service.h"

namespace {

Hux::CStringA A(const std::string& s) { return Hux::CStringA(s.c_str(), static_cast<int>(s.size())); }

TEST(ServerPushPayloadTest, RemoteControlRequestIsReadOnlyWhenWellFormed) {
  // The kind must be a JSON number: a quoted "5" is refused, and so is a payload without one,
  // while unknown members are skipped. A min_delay of -1 and a max_delay of 86401 are out of
  // range, and one bad nested value refuses the whole payload.
  struct Case {
    const char* payload;
    int ok;
    int kind;
    bool delayed;
  } cases[] = {
      {R"({"kind":5,"delayed_amendment":{"min_delay":30,"max_delay":60,"items":[{"kind":1,"name":"a"}]}})", 1, 5, true},
      {R"({"kind":3,"text":"x","unknown":[1,2]})", 1, 3, false},
      {R"({"kind":5})", 1, 5, false},
      {R"({"text":"no kind"})", 0, -1, false},
      {R"({"kind":"5"})", 0, -1, false},
      {R"({"kind":5,"delayed_amendment":{"min_delay":-1,"max_delay":2}})", 0, -1, false},
      {R"({"kind":5,"delayed_amendment":{"min_delay":1,"max_delay":86401}})", 0, -1, false},
      {R"({"kind":5,"delayed_amendment":{"items":[1]}})", 0, -1, false},
      {R"({"kind":5,"delayed_amendment":[]})", 0, -1, false},
      {R"([{"kind":5}])", 0, -1, false},
      {R"({"kind":5} trailing)", 0, -1, false},
      {"", 0, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // A new record for each row, because a refused row expects the default kind of -1 and no
    // delayed amendment.
    RemoteControlRequestInfo info;
    ASSERT_EQ(server_push::ParseRemoteControlRequest(A(c.payload), info), c.ok);
    EXPECT_EQ(info.kind, c.kind) << "the record is written only on success";
    EXPECT_EQ(info.delayedAmendment.HasValue(), c.delayed);
  }
  RemoteControlRequestInfo info;
  server_push::ParseRemoteControlRequest(A(cases[0].payload), info);
  const DelayedAmendment& delayed = info.delayedAmendment.Value();
  EXPECT_EQ(delayed.minDelaySeconds, 30);
  EXPECT_EQ(delayed.maxDelaySeconds, 60);
  ASSERT_EQ(delayed.items.size(), 1u);
  EXPECT_EQ(delayed.items[0].name, Hux::CStringW(u"a"));
}

TEST(ServerPushPayloadTest, ListsOverTheirBoundAreRefused) {
  std::string items;
  // The loop includes the bound itself, so it makes kMaxListEntries + 1 entries, the shortest list
  // that is too long. The comma goes before each entry but the first, which keeps the array valid
  // JSON.
  for (size_t i = 0; i <= server_push::kMaxListEntries; ++i) items += std::string(i ? "," : "") + "{}";
  RemoteControlRequestInfo info;
  EXPECT_EQ(
      server_push::ParseRemoteControlRequest(A(R"({"kind":5,"delayed_amendment":{"items":[)" + items + "]}}"), info),
      0);
  ProfileAmendment amendment;
  EXPECT_EQ(server_push::ParseProfileAmendment(A(R"({"items":[)" + items + "]}"), amendment), 0);
  EXPECT_EQ(server_push::ParseProfileAmendment(A(std::string(server_push::kMaxPayloadBytes + 1, ' ')), amendment), 0);
}

TEST(ServerPushPayloadTest, AmendmentReadsItsPartsAndWritesThemBackAsAscii) {
  const char* payload = R"({"text":"t","flags":16,"items":[{"kind":2,"name":"n","value":"caf\u00e9"}],)"
                        R"("option_changes":[{"type":1,"mask":18446744073709551615,"set":true},{"type":2,"mask":1}],)"
                        R"("schedule_for":[{"user_id":"u2","email":"e@x"}],)"
                        R"("profile":{"user_id":"_magic_uid_","first_name":"Ann","avatar_url":"https://img/a"}})";
  ProfileAmendment amendment;
  ASSERT_EQ(server_push::ParseProfileAmendment(A(payload), amendment), 1);
  ASSERT_EQ(amendment.items.size(), 1u);
  EXPECT_EQ(amendment.items[0].value, Hux::CStringW(u"caf\u00e9"));
  EXPECT_EQ(amendment.flags.Value(), 16);
  ASSERT_EQ(amendment.optionChanges.size(), 2u);
  EXPECT_EQ(amendment.optionChanges[0].mask, ~uint64_t{0});
  EXPECT_EQ(amendment.optionChanges[0].set, 1);
  // The second change has no "set" member, and a missing one reads as 0.
  EXPECT_EQ(amendment.optionChanges[1].set, 0);
  ASSERT_EQ(amendment.scheduleFor.size(), 1u);
  EXPECT_EQ(amendment.scheduleFor[0].text2.Value(), Hux::CStringW(u"e@x"));
  ASSERT_TRUE(amendment.profile.HasValue());
  EXPECT_EQ(amendment.profile.Value().firstName.Value(), Hux::CStringW(u"Ann"));
  EXPECT_FALSE(amendment.profile.Value().lastName.HasValue());

  Hux::CStringA text;
  ASSERT_EQ(server_push::FormatProfileAmendment(amendment, text), 1);
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
  // less than 0x80.
  for (char ch : std::string(text.c_str())) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
  ProfileAmendment again;
  ASSERT_EQ(server_push::ParseProfileAmendment(text, again), 1);
  EXPECT_EQ(again.items[0].value, amendment.items[0].value);
  EXPECT_EQ(again.optionChanges[0].mask, amendment.optionChanges[0].mask);
  EXPECT_EQ(again.profile.Value().avatarUrl.Value(), Hux::CStringW(u"https://img/a"));

  // The mask is required and may not be negative, whereas optional members may be absent but not
  // of the wrong type.
  for (const char* bad : {R"({"option_changes":[{"type":1,"mask":-1}]})", R"({"option_changes":[{"type":1}]})",
                          R"({"profile":"x"})", R"({"flags":"16"})", R"({"schedule_for":[{"email":3}]})"}) {
    SCOPED_TRACE(bad);
    ProfileAmendment kept;
    kept.text = u"kept";
    EXPECT_EQ(server_push::ParseProfileAmendment(A(bad), kept), 0);
    EXPECT_EQ(kept.text, Hux::CStringW(u"kept"));
  }
}

TEST(ServerPushPayloadTest, TheHostsCryptoServiceReadsPushes) {
  PushPayloadCryptoService crypto;
  RemoteControlRequestInfo info;
  EXPECT_EQ(crypto.ParseRemoteControlRequest(A(R"({"kind":3})"), &info), 1);
  EXPECT_EQ(info.kind, 3);
  // A null record is answered with 0 even though the payload itself is good.
  EXPECT_EQ(crypto.ParseRemoteControlRequest(A(R"({"kind":3})"), nullptr), 0);
  ProfileAmendment amendment;
  EXPECT_EQ(crypto.ParseProfileAmendment(A(R"({"text":"t"})"), &amendment), 1);
  Hux::CStringA text;
  EXPECT_EQ(crypto.FormatProfileAmendment(&amendment, text), 1);
  EXPECT_NE(std::string(text.c_str()).find("\"text\":\"t\""), std::string::npos);
}

}  // namespace

/*
 * Tests how typed messages are flattened into a byte payload and parsed back. A payload is a run
 * of named fields, each with a type byte, a two-byte name length, the name and then the value; the
 * archive name beside it says which message class may parse it. The tests build payloads through
 * the generated classes, through the field writer or by hand, then cut, damage or relabel them.
 * Parsing has to refuse broken input without reading past its end, while tolerating absent and
 * unknown fields.
 */
#include "hux/mb_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hux/mb_messages.h"

HUX_MB_MESSAGE(TestAllKinds, 29999, (U, UInt), (I, Int), (L, Int64), (W, Wide), (N, Narrow))
HUX_MB_MESSAGE(TestTwoTexts, 29998, (A, Wide), (B, Narrow))

namespace {

using Hux::HuxFieldType;
using Hux::HuxFieldWriter;
using Hux::HuxMQ_Msg;

// Five UTF-16 units for four characters, since U+1F600 takes a surrogate pair; a count of
// characters would come out wrong.
const char16_t kNonBmp[] = u"a\U0001F600\u00e9\u4e2d";

CQVMBMessage_TestAllKinds FullMessage() {
  CQVMBMessage_TestAllKinds m;
  m.Set_U(0xFFFFFFFFu);
  // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
  // written as one negated int literal.
  m.Set_I(-2147483647 - 1);
  m.Set_L(-9223372036854775807LL - 1);
  m.Set_W(kNonBmp);
  // The explicit length of 4 keeps the zero byte and what follows it; a plain C string would end
  // after x.
  m.Set_N(Hux::CStringA(std::string("x\0y\xff", 4)));
  return m;
}

// Offsets at which a field starts, found by walking the payload.
std::vector<size_t> FieldStarts(const std::vector<uint8_t>& payload) {
  std::vector<size_t> starts;
  Hux::HuxFieldReader reader(payload.data(), payload.size());
  Hux::HuxField f;
  size_t consumed = 0;
  starts.push_back(0);
  while (reader.Next(&f)) {
    size_t value_bytes = 0;
    switch (f.type) {
      case HuxFieldType::kUInt:
      case HuxFieldType::kInt:
        value_bytes = 4;
        break;
      case HuxFieldType::kInt64:
        value_bytes = 8;
        break;
      case HuxFieldType::kWide:
        // The stored count is in UTF-16 units, so the value takes 4 bytes for the count and 2 for
        // each unit.
        value_bytes = 4 + 2 * std::get<Hux::CStringW>(f.value).str().size();
        break;
      case HuxFieldType::kNarrow:
        value_bytes = 4 + std::get<Hux::CStringA>(f.value).str().size();
        break;
    }
    // The 3 is the type byte plus the two-byte name length. Field U takes 3 + 1 + 4 = 8 bytes, and
    // W with its five units takes 3 + 1 + 4 + 10 = 18.
    consumed += 3 + f.name.size() + value_bytes;
    starts.push_back(consumed);
  }
  return starts;
}

TEST(MBMessageTest, EveryFieldKindRoundTrips) {
  CQVMBMessage_TestAllKinds sent = FullMessage();
  HuxMQ_Msg msg;
  ASSERT_TRUE(sent.FlattenToMsg(msg));
  EXPECT_EQ(msg.number, 29999u);
  EXPECT_EQ(msg.archive_name, "TestAllKinds");

  CQVMBMessage_TestAllKinds got;
  ASSERT_TRUE(got.ParseMsg(msg));
  EXPECT_EQ(got.Get_U(), 0xFFFFFFFFu);
  EXPECT_EQ(got.Get_I(), -2147483647 - 1);
  EXPECT_EQ(got.Get_L(), -9223372036854775807LL - 1);
  EXPECT_EQ(got.Get_W().str(), std::u16string(kNonBmp));
  EXPECT_EQ(got.Get_N().str(), std::string("x\0y\xff", 4));
}

TEST(MBMessageTest, LoneSurrogateAndEmptyTextsRoundTrip) {
  CQVMBMessage_TestTwoTexts sent;
  sent.Set_A(Hux::CStringW(std::u16string(u"\xD800z\xDC00", 3)));
  HuxMQ_Msg msg;
  ASSERT_TRUE(sent.FlattenToMsg(msg));
  CQVMBMessage_TestTwoTexts got;
  // Preset so that the empty B in the message has to replace an old value, not just match a fresh
  // object's default.
  got.Set_B("stale");
  ASSERT_TRUE(got.ParseMsg(msg));
  EXPECT_EQ(got.Get_A().str(), std::u16string(u"\xD800z\xDC00", 3));
  EXPECT_TRUE(got.Get_B().IsEmpty());
}

TEST(MBMessageTest, PayloadLayoutIsLittleEndianNamedFields) {
  std::vector<uint8_t> payload;
  HuxFieldWriter w(&payload);
  ASSERT_TRUE(w.WriteUInt("S", 0x01020304));
  ASSERT_TRUE(w.WriteWide("P", u"\U0001F600"));
  // Numbers go low byte first. The emoji counts as 2 units, D83D and DE00, stored as 3D D8 00 DE.
  const std::vector<uint8_t> expected = {1, 1, 0, 'S', 4, 3, 2, 1,                           // u32
                                         4, 1, 0, 'P', 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE};  // wide
  EXPECT_EQ(payload, expected);
}

TEST(MBMessageTest, TruncationFailsInsideAFieldAndReadsNothingPastTheEnd) {
  HuxMQ_Msg full;
  ASSERT_TRUE(FullMessage().FlattenToMsg(full));
  std::vector<size_t> starts = FieldStarts(full.payload);
  // Five fields give five starts plus the end of the payload.
  ASSERT_EQ(starts.size(), 6u);
  ASSERT_EQ(starts.back(), full.payload.size());

  for (size_t cut = 0; cut < full.payload.size(); ++cut) {
    // An exact-size heap copy, so any read past the end trips the address sanitizer.
    HuxMQ_Msg msg;
    msg.number = full.number;
    msg.archive_name = full.archive_name;
    msg.payload.assign(full.payload.begin(), full.payload.begin() + static_cast<std::ptrdiff_t>(cut));
    msg.payload.shrink_to_fit();
    CQVMBMessage_TestAllKinds got;
    got.Set_U(7);
    // A cut between fields leaves a shorter but well-formed payload, so it parses; cut 0 is simply
    // an empty message. A cut anywhere else must fail and leave the preset 7 in U.
    bool boundary = std::find(starts.begin(), starts.end(), cut) != starts.end();
    EXPECT_EQ(got.ParseMsg(msg), boundary) << "cut at " << cut;
    if (!boundary) {
      EXPECT_EQ(got.Get_U(), 7u) << "a failed parse changed a field, cut at " << cut;
    }

    // One byte is allocated for cut 0 so there is still a buffer to point at, while the reader is
    // told the length is 0.
    std::unique_ptr<uint8_t[]> raw(new uint8_t[cut ? cut : 1]);
    if (cut) std::memcpy(raw.get(), full.payload.data(), cut);
    Hux::HuxFieldReader reader(raw.get(), cut);
    Hux::HuxField f;
    while (reader.Next(&f)) {
    }
    // Next answers false both at a proper end and on broken input; failed() tells the two apart.
    EXPECT_EQ(reader.failed(), !boundary) << "cut at " << cut;
  }
}

TEST(MBMessageTest, MalformedPayloadsFail) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
  };
  // Each count or length promises more than is there: a wide count of 1 needs 2 bytes but finds 1,
  // and a name length of 0xFFFF finds a single byte.
  const std::vector<Case> cases = {
      {"unknown type code", {9, 1, 0, 'U', 0, 0, 0, 0}},
      {"type zero", {0, 1, 0, 'U', 0, 0, 0, 0}},
      {"wide count larger than the input", {4, 1, 0, 'W', 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}},
      {"wide count with an odd byte left", {4, 1, 0, 'W', 1, 0, 0, 0, 'a'}},
      {"8-bit length larger than the input", {5, 1, 0, 'N', 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"name longer than the input", {1, 0xFF, 0xFF, 'U'}},
  };
  for (const Case& c : cases) {
    HuxMQ_Msg msg;
    msg.archive_name = "TestAllKinds";
    msg.payload = c.payload;
    CQVMBMessage_TestAllKinds got;
    EXPECT_FALSE(got.ParseMsg(msg)) << c.what;
  }
}

TEST(MBMessageTest, MutatedPayloadsNeverReadOutsideTheInput) {
  HuxMQ_Msg full;
  ASSERT_TRUE(FullMessage().FlattenToMsg(full));
  // The fixed seed makes every run repeat the same edits, so a failing round can be reproduced.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    HuxMQ_Msg msg;
    msg.archive_name = full.archive_name;
    msg.payload = full.payload;
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      // The position may equal the size: an overwrite is then skipped, a resize changes nothing
      // and an insert appends.
      size_t at = rng() % (msg.payload.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (at < msg.payload.size()) msg.payload[at] = static_cast<uint8_t>(rng());
          break;
        case 1:
          msg.payload.resize(at);
          break;
        default:
          msg.payload.insert(msg.payload.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng()));
      }
    }
    // Asks for a buffer without spare capacity, so that a read past the payload also leaves the
    // allocation and is noticed.
    msg.payload.shrink_to_fit();
    CQVMBMessage_TestAllKinds got;
    got.ParseMsg(msg);  // either answer is fine; the sanitizer checks the reads
  }
}

TEST(MBMessageTest, WrongArchiveNameOrKnownFieldOfAnotherTypeFails) {
  HuxMQ_Msg msg;
  ASSERT_TRUE(FullMessage().FlattenToMsg(msg));
  CQVMBMessage_TestAllKinds got;
  // The name must match exactly: another class's name, a different case and an empty name are all
  // refused.
  for (const char* name : {"TestTwoTexts", "testallkinds", ""}) {
    HuxMQ_Msg other = msg;
    other.archive_name = name;
    EXPECT_FALSE(got.ParseMsg(other)) << name;
  }

  HuxMQ_Msg typed;
  typed.archive_name = "TestAllKinds";
  HuxFieldWriter w(&typed.payload);
  w.WriteInt64("U", 5);  // declared UInt
  // Preset to 3 so the last check can show that the mismatched value 5 was not stored.
  got.Set_U(3);
  EXPECT_FALSE(got.ParseMsg(typed));
  EXPECT_EQ(got.Get_U(), 3u);
}

TEST(MBMessageTest, AbsentFieldsKeepDefaultsAndUnknownFieldsAreSkipped) {
  HuxMQ_Msg msg;
  // The message number is left unset and parsing still succeeds, because the class is matched by
  // archive name.
  msg.archive_name = "TestAllKinds";
  HuxFieldWriter w(&msg.payload);
  w.WriteWide("Extra", u"ignored");
  w.WriteInt("I", -5);
  w.WriteNarrow("u", "case differs, so unknown");
  w.WriteInt64("Later", 1);

  CQVMBMessage_TestAllKinds got;
  ASSERT_TRUE(got.ParseMsg(msg));
  EXPECT_EQ(got.Get_I(), -5);
  EXPECT_EQ(got.Get_U(), 0u);
  EXPECT_EQ(got.Get_L(), 0);
  EXPECT_TRUE(got.Get_W().IsEmpty());
  EXPECT_TRUE(got.Get_N().IsEmpty());
}

TEST(MBMessageTest, OversizeIsRefusedBothWays) {
  HuxMQ_Msg big;
  big.archive_name = "TestTwoTexts";
  big.payload.assign(Hux::kHuxMaxPayloadBytes + 1, 0);
  CQVMBMessage_TestTwoTexts got;
  EXPECT_FALSE(got.ParseMsg(big));

  CQVMBMessage_TestTwoTexts sent;
  sent.Set_B(Hux::CStringA(std::string(Hux::kHuxMaxPayloadBytes, 'x')));
  HuxMQ_Msg out;
  // A marker value: the failed flatten must leave the output's number as it was.
  out.number = 5;
  EXPECT_FALSE(sent.FlattenToMsg(out));
  EXPECT_EQ(out.number, 5u);
  EXPECT_EQ(sent.Flatten(), nullptr);

  // Just under the limit still travels.
  sent.Set_B(Hux::CStringA(std::string(Hux::kHuxMaxPayloadBytes - 3 - 1 - 4 - 3 - 1 - 4, 'x')));
  // Besides its text each field costs 3 + 1 + 4 = 8 bytes, and the unset A is still written with a
  // count of 0. Taking both off B's length makes the payload exactly the limit, which is accepted.
  ASSERT_TRUE(sent.FlattenToMsg(out));
  EXPECT_EQ(out.payload.size(), Hux::kHuxMaxPayloadBytes);
  EXPECT_TRUE(got.ParseMsg(out));
}

TEST(MBMessageTest, FlattenUsesTheGivenNumberOrTheClassNumber) {
  CQVMBMessage_TestTwoTexts m;
  EXPECT_EQ(m.Flatten()->number, 29998u);
  EXPECT_EQ(m.Flatten(10007)->number, 10007u);

  // An archive without a name gives no message, whereas a named one without fields gives a valid
  // message with an empty payload.
  Hux::CHuxArchiveObjHelper nameless("");
  EXPECT_EQ(Hux::CHuxMessageHelper::FlatternToMsg(nameless, 1), nullptr);
  Hux::CHuxArchiveObjHelper archive("IGotIt");
  auto msg = Hux::CHuxMessageHelper::FlatternToMsg(archive, 10007);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->archive_name, "IGotIt");
  EXPECT_TRUE(msg->payload.empty());
}

TEST(MBMessageTest, LifecycleMessages) {
  std::vector<uint32_t> numbers = {
      CQVMBMessage_NotifyAfterInit::kMsgNumber,           CQVMBMessage_NotifyBeforeTerm::kMsgNumber,
      CQVMBMessage_NotifyAppActive::kMsgNumber,           CQVMBMessage_NotifyAppInActive::kMsgNumber,
      CQVMBMessage_NotifyNetworkStateChanged::kMsgNumber, CQVMBMessage_NotifyAppEvent::kMsgNumber};
  std::sort(numbers.begin(), numbers.end());
  // adjacent_find compares only neighbours, so the numbers are sorted first to bring duplicates
  // together.
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  // Lifecycle numbers must stay out of the range 10000 to 10999.
  for (uint32_t n : numbers) EXPECT_FALSE(n >= 10000 && n < 11000) << n;

  CQVMBMessage_NotifyAppEvent ev;
  ev.Set_EventID(3);
  ev.Set_Param(kNonBmp);
  HuxMQ_Msg msg;
  ASSERT_TRUE(ev.FlattenToMsg(msg));
  CQVMBMessage_NotifyAppEvent got;
  ASSERT_TRUE(got.ParseMsg(msg));
  EXPECT_EQ(got.Get_EventID(), 3u);
  EXPECT_EQ(got.Get_Param().str(), std::u16string(kNonBmp));
  // Another lifecycle message's archive does not parse as this one.
  CQVMBMessage_NotifyNetworkStateChanged net;
  EXPECT_FALSE(net.ParseMsg(msg));

  CQVMBMessage_NotifyAfterInit after;
  HuxMQ_Msg empty;
  ASSERT_TRUE(after.FlattenToMsg(empty));
  EXPECT_TRUE(empty.payload.empty());
  EXPECT_TRUE(after.ParseMsg(empty));
}

}  // namespace

/*
 * Checks the two room version functions against tables of inputs and expected results.
 * ParseRoomVersion is tested alone for the number format, then CheckRoomVersion for how a stored
 * version, a full version and a "from:to" range combine. Each row is independent, so a new rule is
 * covered by adding a row.
 */
#include "chat_transport/room_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hux/string_convert.h"

namespace {

using ns_kelu_messager::CheckRoomVersion;
using ns_kelu_messager::ParseRoomVersion;

TEST(RoomVersion, ParsesOnlyWholeDecimal64BitIntegers) {
  struct Case {
    const char16_t* text;
    // nullopt means the text is refused, which keeps a refusal distinct from a parsed 0.
    std::optional<int64_t> value;
  } cases[] = {
      {u"0", 0},
      {u"42", 42},
      {u"-1", -1},
      {u"9223372036854775807", INT64_MAX},
      {u"-9223372036854775808", INT64_MIN},
      {u"9223372036854775808", std::nullopt},
      {u"-9223372036854775809", std::nullopt},
      {u"99999999999999999999999", std::nullopt},
      {u"", std::nullopt},
      {u"-", std::nullopt},
      {u"12x", std::nullopt},
      {u" 5", std::nullopt},
      {u"5 ", std::nullopt},
      {u"0x10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRoomVersion(c.text), c.value) << Hux::CStringW(c.text).GetLength();
}

TEST(RoomVersion, RuleTable) {
  struct Case {
    const char16_t* stored;  // null: group not stored
    const char16_t* version;
    const char16_t* range;
    bool ok;
    // Compared only when ok is true, as is result. A check can succeed without applying: stored 8
    // with range 7:9 still yields version 9, but applies is false.
    bool applies;
    const char16_t* result;
  } cases[] = {
      {u"7", u"", u"", false, false, u""},
      {u"7", u"", u"7", false, false, u""},     // no colon
      {u"7", u"", u"7:", false, false, u""},    // nothing after the colon
      {u"7", u"", u":9", false, false, u""},    // nothing before it
      {u"7", u"", u"a:9", false, false, u""},   // non-numeric side
      {u"7", u"", u"7:9x", false, false, u""},  // non-numeric side
      {u"7", u"", u"7:9223372036854775808", false, false, u""},
      {u"7", u"", u"7:9", true, true, u"9"},
      {u"8", u"", u"7:9", true, false, u"9"},
      {nullptr, u"", u"7:9", true, false, u"9"},
      {u"-1", u"", u"-1:3", true, true, u"3"},  // negatives read
      {u"-5", u"", u"-5:-2", true, true, u"-2"},
      {u"-1", u"12", u"", true, true, u"12"},  // unknown stored version takes a full one
      {u"", u"12", u"", true, true, u"12"},
      {u"11", u"12", u"", true, false, u"12"},
      {nullptr, u"12", u"", true, false, u"12"},
      {u"7", u"1x", u"", false, false, u""},
      {u"7", u"10", u"7:9", true, true, u"10"},  // both: the full version wins the text
  };
  for (const Case& c : cases) {
    // A null row passes a null pointer, while u"" passes the address of an empty string. The two
    // differ: with full version 12 the empty one applies and the null one does not.
    Hux::CStringW stored = c.stored ? Hux::CStringW(c.stored) : Hux::CStringW();
    auto check = CheckRoomVersion(c.stored ? &stored : nullptr, c.version, c.range);
    SCOPED_TRACE(std::string(Hux::Utf16ToUtf8(std::u16string_view(c.range))));
    // A mismatch here ends the whole test, so later rows are not run; a mismatch in the two checks
    // below lets the loop go on.
    ASSERT_EQ(check.has_value(), c.ok);
    if (check) {
      EXPECT_EQ(check->applies, c.applies);
      EXPECT_EQ(check->version, Hux::CStringW(c.result));
    }
  }
}

}  // namespace

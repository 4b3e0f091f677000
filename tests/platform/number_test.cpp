/*
 * Checks the conversions between decimal text and integers, in narrow and wide strings. Parsing
 * reports success separately from the value, so the tests look at both; writing is checked at the
 * limits of the types.
 */
#include "hux/number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(NumberTest, ParsesWholeTextsOnly) {
  // '/' and ':' are the characters just before '0' and just after '9', so they catch a digit test
  // that is off by one. The long zero-padded texts show that the value decides overflow, not the
  // number of digits.
  const struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"-42", true, -42},
      {"+7", true, 7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"12abc", false, 0},
      {"0x10", false, 0},
      {"123456789012345678x", false, 0},
      {"/", false, 0},
      {"12:", false, 0},
      {"00000000000000000000000042", true, 42},
      {"-00000000000000000000009223372036854775808", true, INT64_MIN},
      {"00000000000000000000009223372036854775808", false, 0},
  };
  for (const auto& c : cases) {
    // 99 is no case's expected value, so a write on failure, or a missing write on success, shows
    // up.
    int64_t v = 99;
    EXPECT_EQ(Hux::StringToInt64(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 99) << c.text;  // untouched on failure
  }
}

TEST(NumberTest, RangesFollowTheType) {
  int32_t i = 0;
  EXPECT_TRUE(Hux::StringToInt("-2147483648", &i));
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_FALSE(Hux::StringToInt("2147483648", &i));
  uint32_t u = 0;
  EXPECT_TRUE(Hux::StringToUInt("4294967295", &u));
  EXPECT_EQ(u, UINT32_MAX);
  EXPECT_FALSE(Hux::StringToUInt("4294967296", &u));
  // A negative text is refused for unsigned types instead of wrapping to 4294967295.
  EXPECT_FALSE(Hux::StringToUInt("-1", &u));
  uint64_t u64 = 0;
  EXPECT_TRUE(Hux::StringToUInt64("18446744073709551615", &u64));
  EXPECT_FALSE(Hux::StringToUInt64("18446744073709551616", &u64));
}

TEST(NumberTest, AcceptsEveryStringForm) {
  int32_t v = 0;
  EXPECT_TRUE(Hux::StringToInt(Hux::CStringW(u"-12"), &v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(Hux::StringToInt(u"34", &v));
  EXPECT_EQ(v, 34);
  EXPECT_TRUE(Hux::StringToInt(std::string("56"), &v));
  EXPECT_EQ(v, 56);
  EXPECT_FALSE(Hux::StringToInt(u"\uFF11", &v));  // full-width digit
  // The cast selects the char pointer form; a null text counts as a failed parse.
  EXPECT_FALSE(Hux::StringToInt(static_cast<const char*>(nullptr), &v));
}

TEST(NumberTest, WritesDecimal) {
  // INT64_MIN has no positive counterpart in 64 bits, so simply negating it before writing the
  // digits would overflow.
  EXPECT_EQ(Hux::Int64ToString(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Hux::Int64ToStringW(1234567890123), u"1234567890123");
  EXPECT_EQ(Hux::IntToString(0), "0");
  EXPECT_EQ(Hux::IntToStringW(-5), u"-5");
  EXPECT_EQ(Hux::UInt64ToString(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(Hux::UInt64ToStringW(7), u"7");
}

}  // namespace

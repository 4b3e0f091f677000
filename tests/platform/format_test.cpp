/*
 * Checks the printf-style formatter for narrow and wide strings by comparing whole results, so
 * padding, sign and letter case all count. The first two tests cover numbers. The later ones go
 * beyond printf: text is converted between UTF-8 and UTF-16, a value under a mismatched conversion
 * still prints by its own type, and a wrong number of arguments leaves a usable string. The last
 * test applies the same formatting to string members that replace or extend their contents.
 */
#include "hux/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Hux::CStringA;
using Hux::CStringW;
using Hux::FormatA;
using Hux::FormatW;

TEST(FormatTest, IntegerConversions) {
  EXPECT_EQ(FormatA("%d|%i|%u", -5, 7, 3u), "-5|7|3");
  EXPECT_EQ(FormatA("%x %X %02x %02X", 255, 255, 10, 0xAB), "ff FF 0a AB");
  EXPECT_EQ(FormatA("%lld %llu %I64d", INT64_MIN, UINT64_MAX, int64_t{1} << 40),
            "-9223372036854775808 18446744073709551615 1099511627776");
  // The sign counts toward the width: -42 under %05d gets two zeros after the minus, five
  // characters in all.
  EXPECT_EQ(FormatA("[%5d][%-5d][%05d][%+d]", 42, 42, -42, 42), "[   42][42   ][-0042][+42]");
  EXPECT_EQ(FormatA("%.3d", 7), "007");
  // Negative values under %x and %u are taken at the width of the argument passed.
  EXPECT_EQ(FormatA("%x %u", -1, int8_t{-1}), "ffffffff 4294967295");
  EXPECT_EQ(FormatA("%x", int64_t{-1}), "ffffffffffffffff");
  EXPECT_EQ(FormatA("%d", 0xFFFFFFFFu), "-1");
  // Digest bytes print as two digits whatever their signedness.
  EXPECT_EQ(FormatA("%02x%02x%02x", static_cast<unsigned char>(0xE9), '\xE9', '\x01'), "e9e901");
}

TEST(FormatTest, FloatingConversions) {
  EXPECT_EQ(FormatA("%.16g", 0.1), "0.1");
  EXPECT_EQ(FormatA("%.16g", 1e20), "1e+20");
  EXPECT_EQ(FormatA("%f", 1.5), "1.500000");
  EXPECT_EQ(FormatA("%.2f|%8.3f|%08.2f", 3.14159, -2.5, -1.25), "3.14|  -2.500|-0001.25");
  EXPECT_EQ(FormatA("%g", 100000.0), "100000");
  EXPECT_EQ(FormatA("%e", 12345.678), "1.234568e+04");
}

TEST(FormatTest, TextAndCharacters) {
  const CStringW wide(u"\u4E2D");
  const CStringA narrow("\xC3\xA9");
  EXPECT_EQ(FormatW(u"%s/%s/%s/%s", wide, narrow, "a", u"b"), u"\u4E2D/\u00E9/a/b");
  EXPECT_EQ(FormatA("%s/%s", wide, narrow), "\xE4\xB8\xAD/\xC3\xA9");
  EXPECT_EQ(FormatA("[%5s][%-3s][%.2s]", "ab", "c", "xyz"), "[   ab][c  ][xy]");
  EXPECT_EQ(FormatA("%s", static_cast<const char*>(nullptr)), "");
  // 0x1F600 lies above U+FFFF, so this one %c writes a surrogate pair and the result has four
  // UTF-16 units, not three.
  EXPECT_EQ(FormatW(u"%c%c%c", u'x', 'y', 0x1F600), u"xy\U0001F600");
  EXPECT_EQ(FormatA("%c", u'\u00E9'), "\xC3\xA9");
  EXPECT_EQ(FormatA("100%% %s", std::string("sure")), "100% sure");
}

TEST(FormatTest, ArgumentsAreFormattedByTheirType) {
  EXPECT_EQ(FormatA("%s %s %s", 12, -3, 2.5), "12 -3 2.5");
  EXPECT_EQ(FormatA("%d", "text"), "text");
  EXPECT_EQ(FormatA("%d %d", 1), "1 ");   // a missing argument writes nothing
  EXPECT_EQ(FormatA("%d", 1, 2), "1");    // an extra one is ignored
  EXPECT_EQ(FormatA("%q %", 1), "%q %");  // not a conversion: kept as written
  // Each star takes its number from the arguments ahead of the value itself: 4 is the width for 7,
  // and 2 is the precision that cuts abc to ab.
  EXPECT_EQ(FormatA("%*d|%.*s", 4, 7, 2, "abc"), "   7|ab");
}

TEST(FormatTest, MembersFormatAndAppend) {
  CStringW s(u"x");
  s.Format(u"%s-%d", s, 1);  // the string may be its own argument
  EXPECT_EQ(s, u"x-1");
  s.AppendFormat(u"+%s", u"y");
  EXPECT_EQ(s, u"x-1+y");
  CStringA a;
  a.Format("Kelu UDP at %s:%d ", "10.0.0.1", 3478);
  EXPECT_EQ(a, "Kelu UDP at 10.0.0.1:3478 ");
}

}  // namespace

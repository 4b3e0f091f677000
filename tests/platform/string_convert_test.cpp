/*
 * Checks the text helpers against fixed inputs and exact outputs: UTF-16 to UTF-8 and back, URL
 * escaping, strings built from pointer ranges, and cutting text at a separator. Conversion comes
 * first, from well-formed text through ill-formed input to the size bounds, and a seeded random
 * run at the end repeats the round trip and one bound on generated text. The expected values fix
 * what callers may rely on: null or empty input gives an empty string, ill-formed input becomes
 * U+FFFD rather than an error, and malformed URL escapes pass through unchanged.
 */
#include "hux/string_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Hux::CStringA;
using Hux::CStringW;

TEST(Utf8ConvertTest, RoundTripsBmpAndNonBmpText) {
  // One character for each UTF-8 length: U+0061 takes one byte, U+00E9 two, U+4E2D three and
  // U+1F600 four.
  const std::u16string wide = u"a\u00E9\u4E2D\U0001F600z";
  Hux::WideToUtf8 utf8(wide.c_str());
  EXPECT_EQ(utf8.str(), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
  // A surrogate pair becomes one four-byte sequence.
  Hux::WideToUtf8 pair(u"\U0001F600");
  EXPECT_EQ(pair.GetLength(), 4);
  Hux::Utf8ToWide back(utf8);
  EXPECT_EQ(back.str(), wide);
}

TEST(Utf8ConvertTest, NullAndEmptyGiveEmpty) {
  EXPECT_TRUE(Hux::WideToUtf8(static_cast<const char16_t*>(nullptr)).IsEmpty());
  EXPECT_TRUE(Hux::Utf8ToWide(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_TRUE(Hux::WideToUtf8(CStringW()).IsEmpty());
  EXPECT_TRUE(Hux::Utf8ToWide(CStringA("")).IsEmpty());
  EXPECT_TRUE(Hux::A2URL(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_TRUE(Hux::URL2A(static_cast<const char*>(nullptr)).IsEmpty());
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two.
  EXPECT_TRUE((Hux::A2Hux<65001, 0>(static_cast<const char*>(nullptr))).IsEmpty());
}

TEST(Utf8ConvertTest, EmbeddedZeroUnitsAreConvertedWithTheirString) {
  // The count of 3 is needed: built from the literal alone, the string would end at the zero. The
  // converter has to go by the string's length, not by a terminator.
  CStringW w(std::u16string(u"a\0b", 3));
  EXPECT_EQ(Hux::WideToUtf8(w).str(), std::string("a\0b", 3));
}

TEST(Utf8ConvertTest, LoneSurrogatesBecomeReplacementCharacter) {
  // Each unpaired surrogate costs one U+FFFD (EF BF BD) and nothing around it: the x after a lead
  // survives, and a trail followed by a lead is two errors, not a pair.
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {std::u16string(1, u'\xD83D'), "\xEF\xBF\xBD"},
      {std::u16string(1, u'\xDE00'), "\xEF\xBF\xBD"},
      {std::u16string{u'\xD83D', u'x'}, "\xEF\xBF\xBDx"},
      {std::u16string{u'\xDE00', u'\xD83D'}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hux::Utf16ToUtf8(c.in), c.out);
}

// Runs of ASCII and the units around them, at the one-byte form's edge.
TEST(Utf8ConvertTest, MixedTextConvertsExactlyAtEachEdgeOfAnAsciiRun) {
  // U+007F is the last code point of one byte and U+0080 the first of two (C2 80). Some byte
  // literals are split because a hex escape takes every hex digit after it: unsplit, the b after
  // \x80 would become part of the escape.
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"a\u007F\u0080b", "a\x7F\xC2\x80" "b"},
      {u"\u00E9ab\u4E2D", "\xC3\xA9" "ab\xE4\xB8\xAD"},
      {u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
      {u"peer@chat.example.com", "peer@chat.example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hux::Utf16ToUtf8(c.in), c.out);
}

TEST(Utf8ConvertTest, InvalidUtf8BecomesOneReplacementPerIllFormedPart) {
  // A cut sequence that began correctly is replaced as a whole, so E4 B8 gives one U+FFFD. Where
  // the second byte is already impossible, each byte fails alone: C0 starts no valid sequence, ED
  // allows only 80 to 9F next, and F4 only 80 to 8F, hence two, three and four replacements.
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\x80", u"\uFFFD"},                                // lone continuation byte
      {"a\xC3", u"a\uFFFD"},                              // cut at the end
      {"\xE4\xB8", u"\uFFFD"},                            // cut three-byte sequence: one replacement
      {"\xE4\xB8x", u"\uFFFDx"},                          // cut by an ASCII byte, which survives
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hux::Utf8ToUtf16(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8ConvertTest, OutputFitsTheBuffersTheCallersReserve) {
  // n UTF-16 units never need more than 4 x n bytes; n UTF-8 bytes never give more than n units.
  const std::vector<std::u16string> wide = {u"\uFFFF\uFFFF", u"\U0001F600", std::u16string(1, u'\xD800'), u"abc"};
  // A lone surrogate grows from one unit to three bytes, and U+1F600 turns two units into four,
  // both within the bound.
  for (const auto& w : wide) EXPECT_LE(Hux::Utf16ToUtf8(w).size(), 4 * w.size());
  const std::vector<std::string> narrow = {"\x80\x80\x80", "\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xC3", "ab"};
  // Replacement can reach this bound exactly: three stray continuation bytes give three units.
  for (const auto& n : narrow) EXPECT_LE(Hux::Utf8ToUtf16(n).size(), n.size());
}

TEST(Utf8ConvertTest, ShortFormsMatchTheConverters) {
  EXPECT_EQ(Hux::ToUtf8(CStringW(u"\u00E9")), "\xC3\xA9");
  EXPECT_EQ(Hux::FromUtf8(std::string("\xC3\xA9")), u"\u00E9");
  EXPECT_EQ(Hux::FromUtf8("\xC3\xA9"), u"\u00E9");
  EXPECT_EQ(Hux::ToUtf8String(CStringW(u"x")), "x");
}

TEST(UrlEncodeTest, EncodesAndDecodes) {
  EXPECT_EQ(Hux::A2URL("Az09-_.").str(), "Az09-_.");
  // A space becomes a plus sign, and other bytes outside the unreserved set become a percent sign
  // with two upper-case hex digits. Even the tilde is escaped.
  EXPECT_EQ(Hux::A2URL("a b&c=d/\xC3\xA9~").str(), "a+b%26c%3Dd%2F%C3%A9%7E");
  // Decoding accepts lower-case hex digits too.
  EXPECT_EQ(Hux::URL2A("a+b%26c%3dd%2F%C3%A9%7e").str(), "a b&c=d/\xC3\xA9~");
  // A malformed escape is copied as it stands.
  EXPECT_EQ(Hux::URL2A("100%").str(), "100%");
  EXPECT_EQ(Hux::URL2A("%4").str(), "%4");
  // Decoding goes on after a bad escape: %zz is copied and the %41 behind it still becomes A.
  EXPECT_EQ(Hux::URL2A("%zz%41").str(), "%zzA");
}

TEST(UrlEncodeTest, AllEscapedTextIsThreeTimesAsLong) {
  // Six bytes that all need escaping give 18 characters. 01 and FF show that escaping works byte
  // by byte and does not need valid UTF-8.
  const std::string text = "/?&=\x01\xFF";
  Hux::A2URL encoded(text.c_str());
  EXPECT_EQ(encoded.GetLength(), 3 * static_cast<int>(text.size()));
  EXPECT_EQ(Hux::URL2A(encoded).str(), text);
}

TEST(TextRangeTest, BuildsFromRanges) {
  const char16_t wide[] = u"hello";
  // The end pointer is exclusive, so offsets 1 to 4 give three units. A reversed range gives an
  // empty string instead of a negative length.
  EXPECT_EQ(Hux::ConstructWideStringFromRange(wide + 1, wide + 4), u"ell");
  EXPECT_TRUE(Hux::ConstructWideStringFromRange(wide + 4, wide + 1).IsEmpty());
  EXPECT_TRUE(Hux::ConstructWideStringFromRange(nullptr, nullptr).IsEmpty());
  CStringW w(u"old");
  Hux::AssignWideStringFromRange(w, wide, wide + 2);
  EXPECT_EQ(w, u"he");
  const char narrow[] = "hello";
  EXPECT_EQ(Hux::ConstructNarrowStringFromRange(narrow, narrow + 5), "hello");
  CStringA a("old");
  // An empty range still replaces the old contents.
  Hux::AssignNarrowStringFromRange(a, narrow + 3, narrow + 3);
  EXPECT_TRUE(a.IsEmpty());
}

// Collects the tokens by feeding each answered position back in as the next start. Zero means no
// further token, so it is tested before the push; otherwise the stale last token would be added
// again.
std::vector<std::u16string> Tokens(const CStringW& text, char16_t separator) {
  std::vector<std::u16string> tokens;
  CStringW token;
  int position = 0;
  while ((position = Hux::TokenizeWideString(text, position, separator, token)) != 0) tokens.push_back(token.str());
  return tokens;
}

TEST(TokenizeWideStringTest, CutsTokens) {
  using V = std::vector<std::u16string>;
  // A separator ends a token rather than dividing two. A trailing one therefore adds no empty
  // token, while a lone one yields a single empty token and a doubled one yields an empty token in
  // the middle.
  EXPECT_EQ(Tokens(u"x", u';'), V{u"x"});
  EXPECT_EQ(Tokens(u"", u';'), V{});
  EXPECT_EQ(Tokens(u"a;;b", u';'), (V{u"a", u"", u"b"}));
  EXPECT_EQ(Tokens(u"a;b;", u';'), (V{u"a", u"b"}));
  EXPECT_EQ(Tokens(u";", u';'), V{u""});
}

TEST(TokenizeWideStringTest, AnswersPositionsAndLeavesTokenWhenDone) {
  CStringW token(u"keep");
  // The answer is the index after the separator, here 3, or the text's length when the last token
  // has none, here 4. Starting at the length, or at a negative position, answers 0 and leaves the
  // token alone.
  EXPECT_EQ(Hux::TokenizeWideString(u"ab;c", 0, u';', token), 3);
  EXPECT_EQ(token, u"ab");
  EXPECT_EQ(Hux::TokenizeWideString(u"ab;c", 3, u';', token), 4);
  EXPECT_EQ(token, u"c");
  EXPECT_EQ(Hux::TokenizeWideString(u"ab;c", 4, u';', token), 0);
  EXPECT_EQ(Hux::TokenizeWideString(u"ab;c", -1, u';', token), 0);
  EXPECT_EQ(token, u"c");
}

TEST(DestroyWideStringTest, Empties) {
  CStringW w(u"text");
  Hux::DestroyWideString(w);
  EXPECT_TRUE(w.IsEmpty());
}

}  // namespace

namespace {

TEST(Utf8ConvertTest, RandomTextsRoundTripAndRandomBytesStayBounded) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<uint32_t> point(0, 0x10FFFF), length(0, 12), byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    std::u16string wide;
    for (uint32_t n = length(random); n > 0; --n) {
      uint32_t c = point(random);
      // A surrogate code point would come back as U+FFFD and break the round trip, so it is
      // swapped for the letter A.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0x41;
      if (c < 0x10000) {
        wide += static_cast<char16_t>(c);
      } else {
        // Splits the 20 bits above 0x10000 into a pair: U+1F600 leaves 0xF600, whose high ten bits
        // 0x3D give D83D and low ten bits 0x200 give DE00.
        wide += static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
        wide += static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
      }
    }
    ASSERT_EQ(Hux::Utf8ToUtf16(Hux::Utf16ToUtf8(wide)), wide);

    std::string bytes;
    for (uint32_t n = length(random); n > 0; --n) bytes += static_cast<char>(byte(random));
    const std::u16string decoded = Hux::Utf8ToUtf16(bytes);
    ASSERT_LE(decoded.size(), bytes.size());
    // Whatever came in, the result is well-formed UTF-16 and survives a round trip.
    ASSERT_EQ(Hux::Utf8ToUtf16(Hux::Utf16ToUtf8(decoded)), decoded);
  }
}

}  // namespace

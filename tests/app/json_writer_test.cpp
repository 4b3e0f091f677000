#include "sync/json_writer.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>  // the library's own styled writer, as the layout reference

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

// One input with the exact text expected from each quoting function. Inputs end at their NUL, so
// no row can hold U+0000; EveryCharacterReadsBack covers that character through the writers.
struct QuoteCase {
  const char* name;
  const char* in;
  const char* first;  // valueToQuotedString
  const char* full;   // valueToQuotedStringFull
};

// A hex escape in a C++ literal takes every hex digit that follows, so a literal is split where
// the next letter is one, as in "\xFF" "a". Expected escapes use uppercase digits, while DEL and
// the slash stay unescaped. For U+1F600, 0x1F600 - 0x10000 = 0xF600: its top ten bits 0x3D give
// D83D and its low ten 0x200 give DE00.
const QuoteCase kQuoteCases[] = {
    {"plain", "abc", "\"abc\"", "\"abc\""},
    {"empty", "", "\"\"", "\"\""},
    {"tab and quote", "a\tb\"c", "\"a\\tb\\\"c\"", "\"a\\tb\\\"c\""},
    {"other escapes", "\\\b\f\n\r/", "\"\\\\\\b\\f\\n\\r/\"", "\"\\\\\\b\\f\\n\\r/\""},
    {"control bytes", "\x01\x1F\x7F", "\"\\u0001\\u001F\x7F\"", "\"\\u0001\\u001F\x7F\""},
    {"two bytes", "\xC3\xA9", "\"\\u00E9\"", "\"\\u00E9\""},
    {"three bytes", "\xE4\xB8\xAD", "\"\\u4E2D\"", "\"\\u4E2D\""},
    {"four bytes", "a\xF0\x9F\x98\x80z", "\"a\\uD83D\\uDE00z\"", "\"a\\uD83D\\uDE00z\""},
    {"lone continuation",
     "a\x80\xBF"
     "b",
     "\"ab\"", "\"ab\""},
    {"mixed", "\"\xC3\xA9\"", "\"\\\"\\u00E9\\\"\"", "\"\\\"\\u00E9\\\"\""},
    // A lead byte never swallows what follows unless it is a continuation byte.
    {"lead before quote", "\xC3\"", "\"\\\"\"", "\"\\\"\""},
    {"lead before backslash", "\xE4\\x", "\"\\\\x\"", "\"\\\\x\""},
    {"cut at end", "a\xE4\xB8", "\"a\"", "\"a\""},
    {"cut four bytes", "\xF0\x9F\x98", "\"\"", "\"\""},
    {"five-byte lead",
     "\xF8\x80"
     "abc",
     "\"abc\"", "\"abc\""},
    // An encoded surrogate half is not UTF-8: a lone escape of it would not read back.
    {"encoded surrogate",
     "a\xED\xA0\x80"
     "b",
     "\"ab\"", "\"ab\""},
    {"byte FF",
     "\xFF"
     "a",
     "\"a\"", "\"a\""},
    // Not UTF-8, though every byte is in its place: overlong forms and values beyond U+10FFFF name no
    // character, and must not become another one ("/", "A", U+FFFF).
    {"overlong slash", "a\xC0\xAF" "b", "\"ab\"", "\"ab\""},
    {"overlong two-byte", "\xC1\x81", "\"\"", "\"\""},
    {"overlong three-byte", "\xE0\x80\xAF" "b", "\"b\"", "\"b\""},
    {"overlong three-byte top", "\xE0\x9F\xBF", "\"\"", "\"\""},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF" "c", "\"c\"", "\"c\""},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80" "d", "\"d\"", "\"d\""},
    {"lead F7", "\xF7\xBF\xBF\xBF", "\"\"", "\"\""},
    {"low surrogate", "\xED\xBF\xBF", "\"\"", "\"\""},
    // The edges that are characters stay.
    {"U+0080", "\xC2\x80", "\"\\u0080\"", "\"\\u0080\""},
    {"U+0800", "\xE0\xA0\x80", "\"\\u0800\"", "\"\\u0800\""},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\"", "\"\\uDBFF\\uDFFF\""},
};

TEST(JsonQuoteTest, BothVariantsByteForByte) {
  for (const auto& c : kQuoteCases) {
    EXPECT_EQ(ns_json::valueToQuotedString(c.in), c.first) << c.name;
    EXPECT_EQ(ns_json::valueToQuotedStringFull(c.in), c.full) << c.name;
  }
}

// A null pointer gives an empty string without quotes, unlike empty text, which gives a pair of
// quotes. Pasted into a larger JSON text, the result for null is therefore no value at all.
TEST(JsonQuoteTest, NullTextGivesNothing) {
  EXPECT_EQ(ns_json::valueToQuotedString(nullptr), "");
  EXPECT_EQ(ns_json::valueToQuotedStringFull(nullptr), "");
}

TEST(JsonQuoteTest, ReadsStayInsideExactSizeBuffers) {
  // Each text sits in a heap block of exactly its length plus the terminator, so a read past the end of a
  // cut sequence is caught by the address sanitizer.
  const char* texts[] = {"\xC3", "\xE4", "\xE4\xB8", "\xF0", "\xF0\x9F", "\xF0\x9F\x98", "\xFC\x80", "x\xF8"};
  for (const char* text : texts) {
    // The terminator is copied too, because the functions take no length and can find the end only
    // by it.
    const size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> block(new char[size]);
    std::memcpy(block.get(), text, size);
    // back() needs a non-empty result. Even when the cut sequence is dropped and no character is
    // left, the closing quote remains.
    EXPECT_EQ(ns_json::valueToQuotedString(block.get()).back(), '"');
    EXPECT_EQ(ns_json::valueToQuotedStringFull(block.get()).back(), '"');
  }
}

// Valid UTF-8 survives the second variant exactly; other bytes still give one ASCII JSON string.
TEST(JsonQuoteTest, RandomTextsGiveAsciiJsonStrings) {
  // The fixed seed repeats the same texts on each run with the same standard library, so a failing
  // round can be reproduced.
  std::mt19937 random(7);
  // Code points and bytes start at 1 because the texts are passed through c_str(): a zero would
  // end them early, and the comparison with the full string would fail.
  std::uniform_int_distribution<uint32_t> point(1, 0x10FFFF), length(0, 10), byte(1, 255);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const auto parse = [&](const std::string& text, Json::Value* value) {
    return reader->parse(text.data(), text.data() + text.size(), value, nullptr);
  };
  for (int round = 0; round < 2000; ++round) {
    std::string utf8;
    for (uint32_t n = length(random); n > 0; --n) {
      uint32_t c = point(random);
      // Surrogates have no valid UTF-8 form, so quoting would drop them and the round trip would
      // fail; a tilde takes their place.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0x7E;
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        // Two bytes carry 5 + 6 bits: U+00E9 gives 0xC0 | 0x03 = C3 and 0x80 | 0x29 = A9.
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        // Three bytes carry 4 + 6 + 6 bits: U+4E2D gives E4 B8 AD.
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 gives F0 9F 98 80.
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    Json::Value value;
    ASSERT_TRUE(parse(ns_json::valueToQuotedStringFull(utf8.c_str()), &value));
    ASSERT_EQ(value.asString(), utf8);

    std::string bytes;
    // Random bytes need not be valid UTF-8 and some may be dropped, so the parsed text is not
    // compared; only the form of the output is checked.
    for (uint32_t n = length(random); n > 0; --n) {
      bytes += static_cast<char>(byte(random));
    }
    for (const std::string& quoted :
         {ns_json::valueToQuotedString(bytes.c_str()), ns_json::valueToQuotedStringFull(bytes.c_str())}) {
      ASSERT_EQ(ns_json::ContainsNonAsciiByte(quoted.c_str()), 0);
      // Inside an array, a quote left unescaped would break the parse or split the text into more
      // elements, so a single string element shows that the whole output is one literal.
      ASSERT_TRUE(parse("[" + quoted + "]", &value)) << quoted;
      ASSERT_EQ(value.size(), 1u);
      ASSERT_TRUE(value[0].isString());
    }
  }
}

TEST(JsonQuoteTest, ContainsNonAsciiByte) {
  // 0x7F is the last ASCII value and 0x80 the first beyond it, so these two inputs sit on either
  // side of the limit.
  EXPECT_EQ(ns_json::ContainsNonAsciiByte("abc\x7F"), 0);
  EXPECT_EQ(ns_json::ContainsNonAsciiByte("ab\x80"), 1);
  EXPECT_EQ(ns_json::ContainsNonAsciiByte(nullptr), 0);
}

TEST(JsonFastWriterTest, CompactTextWithSortedMembers) {
  Json::Value root(Json::objectValue);
  // Json::Value keeps object members sorted by key, so the order of insertion does not show in the
  // text.
  root["b"] = 1;
  root["a"] = "x";
  Json::Value list(Json::arrayValue);
  list.append(true);
  list.append(Json::Value());
  root["c"] = list;
  root["d"] = Json::Value(Json::objectValue);
  root["e"] = Json::Value(Json::arrayValue);
  ns_json::FastWriter writer;
  EXPECT_EQ(writer.write(root), "{\"a\":\"x\",\"b\":1,\"c\":[true,null],\"d\":{},\"e\":[]}\n");
  EXPECT_EQ(writer.writeNoNewline(root), "{\"a\":\"x\",\"b\":1,\"c\":[true,null],\"d\":{},\"e\":[]}");
  EXPECT_EQ(writer.write(Json::Value()), "null\n");
}

TEST(JsonFastWriterTest, Numbers) {
  // A whole double loses its fraction, so 3.0 is written like the integer 3. 1e+9999 is valid JSON
  // syntax but too large for a double, which is how infinity is expressed.
  const struct {
    Json::Value value;
    const char* text;
  } cases[] = {
      {Json::Value(0.1), "0.1"},
      {Json::Value(1e20), "1e+20"},
      {Json::Value(-2.5), "-2.5"},
      {Json::Value(3.0), "3"},
      {Json::Value(Json::Int64(std::numeric_limits<int64_t>::min())), "-9223372036854775808"},
      {Json::Value(Json::UInt64(std::numeric_limits<uint64_t>::max())), "18446744073709551615"},
      {Json::Value(false), "false"},
      // Values JSON cannot hold still give text that parses.
      {Json::Value(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Json::Value(std::numeric_limits<double>::infinity()), "1e+9999"},
      {Json::Value(-std::numeric_limits<double>::infinity()), "-1e+9999"},
  };
  ns_json::FastWriter writer;
  for (const auto& c : cases) EXPECT_EQ(writer.writeNoNewline(c.value), c.text);
}

// What a writer writes reads back to the same value: U+0000 and characters beyond U+FFFF included.
TEST(JsonWritersTest, EveryCharacterReadsBack) {
  using namespace std::string_literals;
  Json::Value root(Json::objectValue);
  root["k\xF0\x9F\x98\x80"] = "\xE4\xB8\xAD\xF0\x9F\x98\x80";
  // The s suffix keeps the length of three, so the zero byte stays inside the value; a plain
  // literal would end after the a.
  root["nul"] = "a\0b"s;
  // A missing member starts as null, and append turns it into an array.
  root["list"].append("\0"s);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  ns_json::FastWriter fast;
  ns_json::StyledWriter styled;
  for (const std::string& text : {fast.write(root), fast.writeNoNewline(root), styled.write(root)}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ns_json::ContainsNonAsciiByte(text.c_str()), 0);
    Json::Value back;
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &back, nullptr));
    EXPECT_EQ(back, root);
  }
  EXPECT_EQ(fast.writeNoNewline(root["nul"]), "\"a\\u0000b\"");
}

TEST(JsonFastWriterTest, Flags) {
  Json::Value root(Json::objectValue);
  root["a"] = Json::Value();
  root["b"] = 2;
  ns_json::FastWriter writer;
  writer.enableYAMLCompatibility();
  EXPECT_EQ(writer.writeNoNewline(root), "{\"a\": null,\"b\": 2}");
  // The flags add up: the space after each colon stays while the word null is left out. The result
  // is no longer strict JSON.
  writer.dropNullPlaceholders();
  EXPECT_EQ(writer.writeNoNewline(root), "{\"a\": ,\"b\": 2}");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// JsonCpp marks the reference class as deprecated, hence the warning switched off around this
// test. The values include empty and nested containers, a list that fits on one line, one whose
// eight texts of 27 characters are too wide for it, and one with 30 short entries.
TEST(JsonStyledWriterTest, LayoutMatchesTheLibrarysStyledWriter) {
  Json::Value root(Json::objectValue);
  root["name"] = "plugin";
  root["version"] = 12;
  root["empty_list"] = Json::Value(Json::arrayValue);
  root["empty_object"] = Json::Value(Json::objectValue);
  Json::Value shortList(Json::arrayValue);
  for (int i = 0; i < 3; ++i) shortList.append(i);
  root["short"] = shortList;
  Json::Value longList(Json::arrayValue);
  for (int i = 0; i < 8; ++i) longList.append("a fairly long text number " + std::to_string(i));
  root["long"] = longList;
  Json::Value nested(Json::arrayValue);
  Json::Value item(Json::objectValue);
  item["x"] = true;
  item["y"] = Json::Value();
  nested.append(item);
  nested.append(Json::Value(Json::arrayValue));
  nested.append(shortList);
  root["nested"] = nested;
  Json::Value many(Json::arrayValue);
  for (int i = 0; i < 30; ++i) many.append(i);
  root["many"] = many;

  Json::StyledWriter reference;
  ns_json::StyledWriter writer;
  // The same writer object handles three values in a row, so indentation or list state left over
  // from an earlier one would show as a difference.
  EXPECT_EQ(writer.write(root), reference.write(root));
  EXPECT_EQ(writer.write(shortList), reference.write(shortList));
  EXPECT_EQ(writer.write(Json::Value("s")), reference.write(Json::Value("s")));
}
#pragma GCC diagnostic pop

}  // namespace

/*
 * Feeds URLs and bare query strings to ParseUrlQuery and compares the decoded map, flattened to
 * text, with the expected entries. The result is 1 when at least one entry was found and 0
 * otherwise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv_webservice/crypto_service.h"

namespace {

struct Parser : IE2ECryptoService {};

std::string Dump(const IE2ECryptoService::QueryMap& map) {
  std::string out;
  // c_str() ends at the first NUL, so a value holding one would print cut short; the NUL test
  // checks GetLength instead.
  for (const auto& [key, value] : map) out += std::string(key.c_str()) + "=" + value.c_str() + ";";
  return out;
}

TEST(UrlQueryTest, ReadsQueriesAndToleratesMalformedOnes) {
  struct Case {
    const char* text;
    int result;
    const char* entries;
  };
  // Malformed escapes stay as written, a repeated key keeps its last value, a key without '=' gets
  // an empty value, an empty key is dropped, and the fragment is not read.
  const std::vector<Case> cases = {
      {"a=1&b=2", 1, "a=1;b=2;"},
      {"https://h/p?x=1#y=2", 1, "x=1;"},
      {"?x=a+b%2B%41", 1, "x=a b+A;"},
      {"k=%zz%4&j=%", 1, "j=%;k=%zz%4;"},
      {"a=1&a=2", 1, "a=2;"},
      {"flag&=v&&", 1, "flag=;"},
      {"", 0, ""},
      {"&&&", 0, ""},
      {"=only", 0, ""},
      {"https://h/p#a=1", 0, ""},
  };
  for (const Case& c : cases) {
    Parser parser;
    IE2ECryptoService::QueryMap map;
    EXPECT_EQ(parser.ParseUrlQuery(Hux::CStringA(c.text), map), c.result) << c.text;
    EXPECT_EQ(Dump(map), c.entries) << c.text;
  }
}

TEST(UrlQueryTest, DecodedNulStaysInsideTheValue) {
  Parser parser;
  IE2ECryptoService::QueryMap map;
  ASSERT_EQ(parser.ParseUrlQuery(Hux::CStringA("v=a%00b"), map), 1);
  // The bytes are 'a', NUL and 'b'.
  EXPECT_EQ(map[Hux::CStringA("v")].GetLength(), 3);
}

}  // namespace

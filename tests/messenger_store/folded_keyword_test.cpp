#include "messenger_store/folded_keyword.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using ns_kelu_messager::FoldedKeyword;

// The plain meaning: the text lower-cased (ASCII letters only) contains the keyword.
bool FoldedFind(std::u16string text, const std::u16string& keyword) {
  if (text.empty()) return false;
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text.find(keyword) != std::u16string::npos;
}

TEST(FoldedKeyword, Cases) {
  struct Case {
    std::u16string text, keyword;
    bool found;
  } cases[] = {
      {u"", u"", false},
      {u"a", u"", true},
      {u"", u"a", false},
      {u"Lee", u"lee", true},
      {u"Lee", u"Lee", false},  // the keyword comes lower-cased; a capital never matches
      {u"user9@chat.EXAMPLE.com", u"example", true},
      {u"user9@chat.example.com", u"@chat", true},
      {u"user9`chat", u"@chat", false},  // '`' is '@' with the case bit set, not its capital
      {u"a{b", u"[b", false},            // '{' and '[' likewise
      {u"a[b", u"{b", false},
      {u"abcdefghijklmnopqrsTUV", u"tuv", true},
      {u"abcdefghijklmnopqrstuv", u"tuw", false},
      {u"\u00c9cole \u00e9t\u00e9", u"\u00e9t\u00e9", true},
      {u"\u00c9cole", u"\u00e9cole", false},  // only ASCII letters fold
      {u"\uffff\u8000\u7fff\u0001abc", u"\u8000\u7fff", true},
      {u"\uffff\uffff\uffff\uffff\uffff", u"\u7fff", false},
      {u"aaaaaaaaab", u"aab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldedKeyword(c.keyword).FoundIn(c.text), c.found)
        << std::string(c.text.begin(), c.text.end()) << " / " << std::string(c.keyword.begin(), c.keyword.end());
    EXPECT_EQ(FoldedFind(c.text, c.keyword), c.found);
  }
}

// Texts and keywords over a small alphabet of letters, their capitals, look-alikes one bit apart and units
// with the high bit set, at every length and place, against the plain meaning.
TEST(FoldedKeyword, AgreesWithLowerCasedFind) {
  const std::u16string alphabet = u"aAeE@`\u8000\u8061\uffff";
  std::mt19937 random(7);
  auto pick = [&](size_t n, bool lower) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) {
      char16_t c = alphabet[random() % alphabet.size()];
      if (lower && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      s += c;
    }
    return s;
  };
  int found = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::u16string keyword = pick(1 + random() % 3, true), text = pick(random() % 19, false);
    const bool expected = FoldedFind(text, keyword);
    found += expected;
    ASSERT_EQ(FoldedKeyword(keyword).FoundIn(text), expected) << round;
  }
  EXPECT_GT(found, 2000);  // both answers are well represented
  EXPECT_LT(found, 18000);
}

}  // namespace

/*
 * Tests an index that cuts file names into tokens and finds entries by parts of those tokens.
 * Adding an entry fills several maps that must agree: token to index, character to tokens, and
 * token to entries. The tests therefore read the index body directly after adds, updates and
 * removals, besides checking search results. Token indexes are positions in a table, and released
 * ones are used again before the table grows.
 */
#include "messenger_files/file_search_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ns_kelu_messager {
namespace {

// Converts the tokens to standard strings so that whole lists can be compared with the expected
// ones.
std::vector<std::u16string> TokensOf(const Hux::CStringW& name) {
  std::vector<Hux::CStringW> tokens;
  Tokenize(name, tokens);
  std::vector<std::u16string> out;
  for (const auto& t : tokens) out.push_back(t.str());
  return out;
}

FileContentEntry Entry(int32_t row, const char16_t* name) {
  FileContentEntry entry;
  // The second half of the id is fixed at 0, so the row alone tells two entries apart.
  entry.id = {row, 0};
  entry.name = name;
  return entry;
}

TEST(FileNameTokenize, SplitsIntoAsciiLetterAndDigitRuns) {
  struct Case {
    const char16_t* name;
    std::vector<std::u16string> tokens;
  } cases[] = {
      {u"IMG_2019-final.JPG", {u"IMG", u"2019", u"final", u"JPG"}},
      {u"abc123def", {u"abc", u"123", u"def"}},
      {u"20201231235959", {u"20201231235959"}},
      {u"  ..", {}},
      {u"", {}},
      {u"\u65e5\u672c\u8a9e.\u6587\u66f8", {}},
      {u"caf\u00e9 menu", {u"caf", u"menu"}},
      {u"x", {u"x"}},
  };
  // Characters outside ASCII part tokens just as punctuation does, so an accented letter ends the
  // token caf and is itself dropped.
  for (const Case& c : cases) EXPECT_EQ(TokensOf(c.name), c.tokens);
  // A long run is neither cut nor split: 5000 letters stay one token.
  const std::u16string longName(5000, u'a');
  EXPECT_EQ(TokensOf(longName.c_str()), std::vector<std::u16string>{longName});
}

TEST(FileSearchIndex, KeepsLetterCaseApartAndMapsCharactersToTokens) {
  FileSearchIndex index;
  ASSERT_EQ(index.AddEntry(Entry(1, u"Report 2020.pdf")), 1);
  ASSERT_EQ(index.AddEntry(Entry(2, u"report_final.PDF")), 1);
  const auto* body = index.GetBody();
  std::vector<std::u16string> table;
  for (const auto& t : body->tokenTable) table.push_back(t.str());
  // Tokens get their indexes in the order they are met, from Report at 0 to PDF at 5. The sets of
  // numbers below are these indexes.
  EXPECT_EQ(table, (std::vector<std::u16string>{u"Report", u"2020", u"pdf", u"report", u"final", u"PDF"}));
  EXPECT_NE(index.FindToken(u"Report"), index.FindToken(u"report"));
  // 'p' is in Report, pdf and report, 'P' only in PDF.
  EXPECT_EQ(body->charMap.at(u'p'), (std::set<int32_t>{0, 2, 3}));
  EXPECT_EQ(body->charMap.at(u'P'), (std::set<int32_t>{5}));
  EXPECT_EQ(body->tokenEntries.at(index.FindToken(u"2020")), (std::set<FileSearchIndex::EntryId>{{1, 0}}));
}

TEST(FileSearchIndex, ReleasedTokenIndexIsReusedSmallestFirst) {
  FileSearchIndex index;
  index.AddEntry(Entry(1, u"alpha shared"));
  index.AddEntry(Entry(2, u"beta shared"));
  index.AddEntry(Entry(3, u"gamma"));
  // The indexes are read now because FindToken answers -1 once a token is released. Here alpha has
  // 0 and gamma has 3.
  const int32_t alpha = index.FindToken(u"alpha");
  const int32_t gamma = index.FindToken(u"gamma");
  // Entries are removed by id, so the name can be empty. The larger index is released first:
  // handing indexes out in order of release would give 3 to delta and fail below.
  ASSERT_EQ(index.RemoveEntry(Entry(3, u"")), 1);
  ASSERT_EQ(index.RemoveEntry(Entry(1, u"")), 1);
  // The shared token still has a user; the two released ones wait in the free set.
  EXPECT_NE(index.FindToken(u"shared"), -1);
  EXPECT_EQ(index.FindToken(u"alpha"), -1);
  EXPECT_EQ(index.GetBody()->freeIndexes, (std::set<int32_t>{alpha, gamma}));
  EXPECT_FALSE(index.GetBody()->charMap.count(u'l'));  // only alpha held an 'l'
  index.AddEntry(Entry(4, u"delta"));
  EXPECT_EQ(index.FindToken(u"delta"), alpha);
  index.AddEntry(Entry(5, u"omega"));
  EXPECT_EQ(index.FindToken(u"omega"), gamma);
  // The free set is empty again, so this token is appended at the end of the table.
  index.AddEntry(Entry(6, u"zeta"));
  EXPECT_EQ(index.FindToken(u"zeta"), static_cast<int32_t>(index.GetBody()->tokenTable.size()) - 1);
}

TEST(FileSearchIndex, AddKeepsTheFirstCopyAndUpdateSwapsTokens) {
  FileSearchIndex index;
  EXPECT_EQ(index.AddEntry(Entry(1, u"old name")), 1);
  // Adding a known id answers 1 but changes nothing, so the second name leaves no tokens behind.
  EXPECT_EQ(index.AddEntry(Entry(1, u"other")), 1);
  EXPECT_EQ(index.GetBody()->entries.at({1, 0}).name, u"old name");
  EXPECT_EQ(index.FindToken(u"other"), -1);

  // The update releases old, adds new and keeps name, which both versions of the entry use.
  EXPECT_EQ(index.UpdateEntry(Entry(1, u"new name")), 1);
  EXPECT_EQ(index.FindToken(u"old"), -1);
  EXPECT_NE(index.FindToken(u"new"), -1);
  EXPECT_EQ(index.GetBody()->tokenEntries.at(index.FindToken(u"name")).size(), 1u);
  // An unknown id is not inserted by an update; the answer is 0.
  EXPECT_EQ(index.UpdateEntry(Entry(9, u"x")), 0);
  EXPECT_EQ(index.RemoveEntry(Entry(9, u"x")), 0);

  // A name without any token is stored with none.
  EXPECT_EQ(index.AddEntry(Entry(2, u"--")), 1);
  EXPECT_EQ(index.GetBody()->entries.size(), 2u);
  // A token twice in one name is released once its entry goes.
  index.AddEntry(Entry(3, u"dup dup"));
  // The entry has the token twice but is its only user, so this removal must release it in one go.
  index.RemoveEntry(Entry(3, u""));
  EXPECT_EQ(index.FindToken(u"dup"), -1);
  index.Clear();
  EXPECT_TRUE(index.GetBody()->entries.empty());
  EXPECT_TRUE(index.GetBody()->tokenMap.empty());
  EXPECT_TRUE(index.GetBody()->charMap.empty());
}

TEST(FileSearchIndex, NameSearchMatchesEveryPartInAnyLetterCase) {
  FileSearchIndex index;
  index.AddEntry(Entry(1, u"Report 2020.pdf"));
  index.AddEntry(Entry(2, u"report_final.PDF"));
  index.AddEntry(Entry(3, u"holiday.jpg"));
  struct Case {
    const char16_t* text;
    std::vector<int32_t> rows;
  } cases[] = {
      {u"rep", {1, 2}}, {u"REPORT pdf", {1, 2}}, {u"final PDF", {2}}, {u"2020 final", {}},
      {u"day", {3}},    {u"020", {1}},           {u"--", {}},         {u"", {}},
  };
  // Each part of the text may match inside a token, as 020 does in 2020, but one entry must match
  // them all. For "2020 final" the parts match rows 1 and 2 separately, so nothing is found. Text
  // without tokens finds nothing rather than everything.
  for (const Case& c : cases) {
    std::vector<FileContentEntry> found;
    index.FindEntriesByName(c.text, found);
    std::vector<int32_t> rows;
    for (const auto& e : found) rows.push_back(e.id.first);
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace
}  // namespace ns_kelu_messager

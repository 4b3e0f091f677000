// What a save writes reads back as the same document, for the texts a hand-edited file can hold.

#include "platform/linux/stores/ini_document.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using hux_internal::IniDocument;

TEST(IniDocumentTest, SaveReadsBackTheSameDocument) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;  // whether "k" in section "s" can be read
  };
  const Case cases[] = {
      // The first mark is the file's; the second makes the header line a comment.
      {"BOM starting the first line", "\xEF\xBB\xBF\xEF\xBB\xBF[s]\nk=1\n", false},
      {"comment ending in a stray CR", "; note\r\r\n[s]\nk=v\n", true},
      {"comment of a lone CR", "\r\r\n[s]\nk=v\n", true},
      {"CRLF file", "[s]\r\nk=v\r\n; c\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IniDocument first = IniDocument::Parse(c.text);
    const std::string saved = first.Serialize();
    const IniDocument second = IniDocument::Parse(saved);
    EXPECT_EQ(second.Serialize(), saved);
    Hux::CStringW before, after;
    EXPECT_EQ(first.Get(u"s", u"k", before), c.readable);
    EXPECT_EQ(second.Get(u"s", u"k", after), c.readable);
    EXPECT_EQ(before, after);
  }
  // Comments keep their text, the stray CR included.
  EXPECT_NE(IniDocument::Parse(cases[1].text).Serialize().find("; note\r"), std::string::npos);
  EXPECT_EQ(IniDocument::Parse(IniDocument::Parse(cases[2].text).Serialize()).Serialize().rfind("\r", 0), 0u);
}

TEST(IniDocumentTest, NamesHoldingNulAreSetAndReadBack) {
  const Hux::CStringW nul(std::u16string(1, u'\0'));
  const Hux::CStringW nul_x(std::u16string(u"\0x", 2));
  IniDocument doc;
  doc.Set(nul, nul, u"a");
  doc.Set(nul, nul_x, u"b");
  doc.Set(Hux::CStringW(), nul, u"c");  // the empty name is another section
  const IniDocument read = IniDocument::Parse(doc.Serialize());
  for (const IniDocument* d : std::initializer_list<const IniDocument*>{&doc, &read}) {
    Hux::CStringW value;
    ASSERT_TRUE(d->Get(nul, nul, value));
    EXPECT_EQ(value, u"a");
    ASSERT_TRUE(d->Get(nul, nul_x, value));
    EXPECT_EQ(value, u"b");
    ASSERT_TRUE(d->Get(Hux::CStringW(), nul, value));
    EXPECT_EQ(value, u"c");
  }
}

}  // namespace

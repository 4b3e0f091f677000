#include "chat_transport/received_file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "hux/file.h"
#include "hux/string_convert.h"

namespace {

using ns_kelu_messager::FitFileName;

TEST(ReceivedFileName, ShortensTheStemKeepingTheExtensionAndWholeCharacters) {
  struct Case {
    std::u16string name;
    size_t maxBytes;
    std::string fitted;
  } cases[] = {
      {u"report.pdf", 10, "report.pdf"},
      {u"report.pdf", 9, "repor.pdf"},
      {u"r\u00e9port.pdf", 6, "r.pdf"},  // never half of the two-byte e-acute
      {u"\U0001F600\U0001F600.txt", 11, "\xf0\x9f\x98\x80.txt"},
      {u"archive.tar.gz", 8, "archi.gz"},  // the last extension is the one kept
      {u"notes", 3, "not"},
      {u".bashrc", 4, ".bas"},                               // a leading dot is no extension
      {u"a." + std::u16string(40, u'x'), 10, "a.xxxxxxxx"},  // too long to be an extension
      // an extension of 32 bytes, its dot included, is the longest kept; one of 33 is cut as the stem is
      {std::u16string(20, u's') + u"." + std::u16string(31, u'x'), 40, "ssssssss." + std::string(31, 'x')},
      {std::u16string(20, u's') + u"." + std::u16string(32, u'x'), 40,
       std::string(20, 's') + "." + std::string(19, 'x')},
      {u"é.pdf", 5, ""},       // the cut backs off the e-acute to nothing: no name that is only its extension
      {u"photo.jpeg", 5, ""},  // no room beside the extension
      {u"ab\xd800"
       u"cd",
       4, "ab"},  // a lone surrogate is the replacement's three bytes
  };
  for (const Case& c : cases) {
    const Hux::CStringW fitted = FitFileName(Hux::CStringW(c.name), c.maxBytes);
    EXPECT_EQ(Hux::Utf16ToUtf8(fitted.view()), c.fitted) << Hux::Utf16ToUtf8(c.name) << " " << c.maxBytes;
    EXPECT_LE(Hux::CFileName::ToNative(fitted).size(), c.maxBytes);
  }
}

}  // namespace

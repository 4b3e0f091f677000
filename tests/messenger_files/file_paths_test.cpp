/*
 * Checks which names from outside may be joined to a folder: an accepted name gives folder, slash
 * and name, while a refused one gives an empty path.
 */
#include "messenger_files/file_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "hux/file.h"
#include "scoped_data_dir.h"

namespace ns_kelu_messager {
namespace {

TEST(FilePathsTest, OutsideNamesBecomeOneComponentInsideTheFolder) {
  hux_test::ScopedDataDir dir;
  const Hux::CStringW folder = dir.wpath();
  // The explicit length of 7 keeps the null inside the string; without it the text would end after
  // the first letter.
  const std::u16string withNul(u"a\0b.jpg", 7);
  struct Case {
    Hux::CStringW name;
    bool ok;
  } cases[] = {
      {u"photo 1.JPG", true},
      {u"..jpg", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"../../etc/passwd", false},
      {u"a/b.jpg", false},
      {u"a\\b.jpg", false},
      {u"/abs.jpg", false},
      {Hux::CStringW(withNul), false},
      {Hux::CStringW(u'x', 300), false},
  };
  for (const Case& c : cases) {
    const Hux::CStringW path = MakeFilePathInFolder(folder, c.name);
    EXPECT_EQ(!path.IsEmpty(), c.ok) << Hux::CFileName::ToNative(c.name);
    if (c.ok) {
      EXPECT_EQ(path, folder + u"/" + c.name);
    }
  }
  // An empty folder is refused too, since joining would otherwise give a path at the root.
  EXPECT_TRUE(MakeFilePathInFolder(u"", u"a.jpg").IsEmpty());
}

}  // namespace
}  // namespace ns_kelu_messager

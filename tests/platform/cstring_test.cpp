/*
 * Checks the string class on one short text: trimming, comparing without case, searching, slicing
 * and replacing, and that a null pointer gives an empty string.
 */
#include "hux/cstring.h"

#include <gtest/gtest.h>

namespace {

TEST(CStringTest, NullPointerGivesEmptyAndBasicsWork) {
  Hux::CStringW w(static_cast<const char16_t*>(nullptr));
  EXPECT_TRUE(w.IsEmpty());
  Hux::CStringW s(u"  Hello World ");
  s.Trim();
  EXPECT_EQ(s, u"Hello World");
  EXPECT_EQ(s.CompareNoCase(u"hello world"), 0);
  EXPECT_EQ(s.Find(u"World"), 6);
  EXPECT_EQ(s.Mid(6), u"World");
  EXPECT_EQ(s.Left(99), u"Hello World");
  EXPECT_EQ(s.Replace(u"o", u"0"), 2);
  EXPECT_EQ(s, u"Hell0 W0rld");
}

}  // namespace

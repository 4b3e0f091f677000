// Outside text as the host prints it: nothing in it can end the line.

#include "tools/kchat-host/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace shown_text_test {

TEST(ShownTextTest, LineBreaksQuotesAndControlsAreEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : {
           Case{"plain Grüße <&> ☃", "plain Grüße <&> ☃"},
           Case{"one\nhost: received x \"two\"", "one\\nhost: received x \"two\""},
           Case{"cr\r\ttab", "cr\\r\\ttab"},
           Case{"back\\slash\\n", "back\\\\slash\\\\n"},
           Case{std::string("nul\0bell\a del\x7f", 14), "nul\\x00bell\\x07 del\\x7f"},
           // U+0085 next line, U+2028 line and U+2029 paragraph separators; U+2027 and U+00A0 stay.
           Case{"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d\xe2\x80\xa7\xc2\xa0",
                "a\\u0085b\\u2028c\\u2029d\xe2\x80\xa7\xc2\xa0"},
           // A cut sequence at the end is left as it is.
           Case{"end\xe2\x80", "end\xe2\x80"},
       }) {
    EXPECT_EQ(ShownText(c.text), c.shown) << c.text;
  }
}

}  // namespace shown_text_test

// Outside text as the host prints it: nothing in it can end the line, close its quotes or reorder the line.

#include "hux/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace shown_text_test {

using namespace std::string_literals;

TEST(ShownTextTest, LineBreaksQuotesAndControlsAreEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : {
           Case{"plain Grüße <&> ☃ 😀", "plain Grüße <&> ☃ 😀"},
           Case{"one\nhost: received x \"two\"", "one\\nhost: received x \\\"two\\\""},
           Case{"cr\r\ttab", "cr\\r\\ttab"},
           Case{"back\\slash\\n", "back\\\\slash\\\\n"},
           // The C0 range ends at U+001F; DEL is a control too, the space and the tilde are not.
           Case{"nul\0bell\a esc\x1b unit\x1f del\x7f ~"s, "nul\\x00bell\\x07 esc\\x1b unit\\x1f del\\x7f ~"},
           // The C1 range: U+0080 to U+009F (U+0085 is next line); U+00A0 stays.
           Case{"a\xc2\x80"
                "b\xc2\x85"
                "c\xc2\x9f"
                "d\xc2\xa0",
                "a\\u0080b\\u0085c\\u009fd\xc2\xa0"},
           // U+2028 line and U+2029 paragraph separators; U+2027 stays.
           Case{"a\xe2\x80\xa8"
                "b\xe2\x80\xa9"
                "c\xe2\x80\xa7",
                "a\\u2028b\\u2029c\xe2\x80\xa7"},
           // The bidirectional embeddings, overrides (U+202A..U+202E) and isolates (U+2066..U+2069), each end of
           // both ranges; their neighbours U+2029, U+202F, U+2065 and U+206A stay.
           Case{"invoice\xe2\x80\xae"
                "fdp.exe",
                "invoice\\u202efdp.exe"},
           Case{"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\u202a\\u2066\\u2069"},
           Case{"\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
           // Ill-formed UTF-8 shows its bytes: a stray continuation byte, an overlong form, a surrogate, a byte
           // no sequence starts with, and a sequence cut by a quote or by the end.
           Case{"x\x80y\xc0\xafz\xed\xa0\x80w\xff", "x\\x80y\\xc0\\xafz\\xed\\xa0\\x80w\\xff"},
           Case{"cut\xe2\x80\"", "cut\\xe2\\x80\\\""},
           Case{"end\xf0\x9f\x98", "end\\xf0\\x9f\\x98"},
       }) {
    EXPECT_EQ(Hux::ShownText(c.text), c.shown) << c.text;
  }
}

}  // namespace shown_text_test

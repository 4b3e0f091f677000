// Launch texts from browsers and other programs: which links are taken, and what is read from them.
#include "qv_webservice/launch_text.h"

#include <gtest/gtest.h>

#include <string>

#include "hux/string_convert.h"

namespace {

// Each link runs through ParseLaunchText and is compared with its row. A meeting number must be
// plain digits from 1 to 9223372036854775807, or the whole link is refused; a join link with no
// number in its query is still taken, with an empty number. Text after a raw # adds nothing, even
// when it looks like a query.
TEST(LaunchText, MeetingNumbersAndParametersComeOnlyFromTheQuery) {
  struct Case {
    const char* text;
    int type;  // 0: refused
    const char* number;
    const char* password;
  };
  // Escapes are decoded before the number is checked: %2B5 becomes +5 and is refused, and 1%0023
  // becomes 1, a zero byte and 23, which is refused rather than cut short to 1.
  const Case cases[] = {
      {"kchat://join?confno=12345&pwd=p", 2, "12345", "p"},
      {"kchat://join?conf.no=9223372036854775807", 2, "9223372036854775807", ""},
      {"kchat://join?confno=-5", 0, "", ""},
      {"kchat://join?confno=%2B5", 0, "", ""},
      {"kchat://join?confno=0", 0, "", ""},
      {"kchat://join?confno=1%0023", 0, "", ""},
      {"kchat://join?confno=%ZZ12", 0, "", ""},
      {"kchat://join?confno=12%", 0, "", ""},
      {"kchat://join?confno=12345678901234567890123456", 0, "", ""},
      {"kchat://join?confno=9223372036854775808", 0, "", ""},
      {"kchat://join?cid=ABC", 2, "", ""},
      {"kchat://join#?confno=77&pwd=x", 2, "", ""},
      {"kchat://join?cid=A#&pwd=x", 2, "", ""},
      {"https://kchat.example/j/123?pwd=a", 2, "123", "a"},
      {"https://kchat.example/j/123#?pwd=a", 2, "123", ""},
      {"https://kchat.example/j/123?x=1#&pwd=a", 2, "123", ""},
      {"https://kchat.example/s/42", 1, "42", ""},
      {"https://kchat.example/j/-42", 0, "", ""},
      {"https://kchat.example/j/99999999999999999999", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LaunchParameters record;
    const int parsed = QV_webservice::ParseLaunchText(Hux::CStringW(Hux::Utf8ToUtf16(c.text)), &record);
    EXPECT_EQ(parsed, c.type != 0);
    // A refused link has no values to compare, and a wrong verdict was already reported by the
    // check above.
    if (!parsed) continue;
    EXPECT_EQ(record.values[kLaunchValueType], c.type);
    EXPECT_EQ(Hux::Utf16ToUtf8(record.texts[kLaunchMeetingNumber].view()), c.number);
    EXPECT_EQ(Hux::Utf16ToUtf8(record.texts[kLaunchPassword].view()), c.password);
  }
}

TEST(LaunchText, SignInCallbackParametersAreNeverTakenFromTheFragment) {
  struct Case {
    const char* text;
    const char* code;
    const char* state;
  };
  // The query is cut at the raw # before escapes are decoded, so abc%23 yields abc# while abc#
  // yields abc. With # ahead of the question mark there is no query, yet the callback is still
  // recognised, with both values empty.
  const Case cases[] = {
      {"https://signin.kchat.example/client/callback?code=abc%23&state=s1", "abc#", "s1"},
      {"https://signin.kchat.example/client/callback#?code=abc%23&state>{1", "", ""},
      {"https://signin.kchat.example/client/callback?code=abc#&state=evil", "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LaunchParameters record;
    ASSERT_EQ(QV_webservice::ParseLaunchText(Hux::CStringW(Hux::Utf8ToUtf16(c.text)), &record), 1);
    EXPECT_EQ(record.values[kLaunchValueType], 8);
    EXPECT_EQ(record.narrowTexts[kLaunchNarrowCode], c.code);
    EXPECT_EQ(record.narrowTexts[kLaunchNarrowState], c.state);
  }
}

}  // namespace

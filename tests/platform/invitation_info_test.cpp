// The web service's invitation object reading a legacy chat text: only a record line as the record builds it
// is taken, and only a whole record of a known kind fills the object.
#include "qv_webservice/invitation_info.h"

#include <gtest/gtest.h>

#include <string>

#include "hux/string_convert.h"

namespace {

// ParseText answers whether the text has the shape of one record line; Validate then decides
// whether the record is whole and of a known kind, and fills the object only if so. A text can
// therefore parse and still be invalid, as with kind 6 or the record cut short after 99.
TEST(InvitationInfoTest, ReadsOnlyWholeRecordsOfAKnownKind) {
  struct Case {
    const char16_t* text;
    int parsed;
    int valid;
    int kind;
  };
  const Case cases[] = {
      {u";;5;123;0;ann@x;g1;Ann;MID;16384;1;17;", 1, 1, InvitationInfo::kInvitation},
      {u" \t;;5;123;4;ann@x;;;;0;0;-1;\r\n", 1, 1, InvitationInfo::kWithdrawal},
      {u";;5;123;5;ann@x;;;;0;0;-1;", 1, 1, InvitationInfo::kAnswer5},
      {u";;5;123;6;ann@x;;;;0;0;-1;", 1, 0, 0},
      {u";;5;123;1;ann@x;;;;0;0;-1;", 1, 0, 0},
      {u";;1;2;3;a;b;c;d;99", 1, 0, 0},
      {u"x;y;5;123;0;ann@x;g1;Ann;MID;0;0;1;", 0, 0, 0},
      {u";;5;123;0;a;b;c;d;0;0;1;\n;;5;123;0;a;b;c;d;0;0;1;", 0, 0, 0},
      {u"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string name = Hux::Utf16ToUtf8(c.text);
    InvitationInfo info;
    Hux::CStringW intermediate;
    ASSERT_EQ(info.ParseText(c.text, intermediate), c.parsed) << name;
    if (!c.parsed) continue;
    // Starts at -1, which no case expects, so a Validate that never writes its result fails the
    // comparison.
    int valid = -1;
    info.Validate(intermediate, valid);
    EXPECT_EQ(valid, c.valid) << name;
    EXPECT_EQ(info.kind, c.kind) << name;
    if (!c.valid) {
      EXPECT_EQ(info.secondValue, 0) << name << ": a refused record leaves the object as it was";
    }
  }

  InvitationInfo info;
  Hux::CStringW intermediate;
  int valid = 0;
  // The values after the two leading semicolons land in this order: 5 in firstValue, 123 in
  // secondValue, 0 as the kind, ann@x in secondText, g1 in firstText. The semicolon inside MID;2
  // is written %3B, since a bare one would end the field, and comes back decoded in mainText.
  ASSERT_EQ(info.ParseText(u";;5;123;0;ann@x;g1;Ann;MID%3B2;16384;1;17;", intermediate), 1);
  info.Validate(intermediate, valid);
  ASSERT_EQ(valid, 1);
  EXPECT_EQ(info.firstText, Hux::CStringW(u"g1"));
  EXPECT_EQ(info.secondText, Hux::CStringW(u"ann@x"));
  EXPECT_EQ(info.mainText, Hux::CStringW(u"MID;2"));
  EXPECT_TRUE(info.fourthText.IsEmpty());
  EXPECT_EQ(info.firstValue, 5);
  EXPECT_EQ(info.secondValue, 123);
  EXPECT_EQ(info.thirdValue, 16384);
  EXPECT_EQ(info.flag, 1);
  EXPECT_EQ(info.sequence, 17);
}

}  // namespace

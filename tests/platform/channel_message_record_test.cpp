/*
 * Pins the semicolon-separated text of a channel message record in both directions. Build writes
 * twelve fields, each followed by a separator, and Parse reads them back under field-count rules
 * that also admit shorter texts. SplitNextField, which cuts off one field at a time, is checked by
 * itself at the end.
 */
#include "qv_webservice/channel_message_record.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelMessageRecordTest, BuildsTheDefaultAndAnInvitation) {
  Hux::CStringA text;
  EXPECT_EQ(ChannelMessageRecord().Build(text), 1);
  // Two empty fields, id, meeting number, type 6, four empty texts, value, flag and sequence -1:
  // twelve in all.
  EXPECT_EQ(text, ";;0;0;6;;;;;0;0;-1;");

  ChannelMessageRecord r;
  r.id = 5;
  r.meetingNumber = 123;
  r.type = 0;
  r.text1 = u"ann1";
  r.text2 = u"g1";
  r.text3 = u"Ann";
  r.text4 = u"Meeting";
  r.sequence = 17;
  r.Build(text);
  EXPECT_EQ(text, ";;5;123;0;ann1;g1;Ann;Meeting;0;0;17;");
}

TEST(ChannelMessageRecordTest, ValidityFollowsTheFieldCount) {
  struct Case {
    const char* text;
    int valid;
  };
  // Eight fields is the minimum. A value must come with its flag, so ten are refused while nine
  // and eleven pass.
  const Case cases[] = {
      {"", 0},
      {";", 0},
      {";;1;2;3;a;b", 0},                 // 7 fields
      {"x;y;1;2;3;a;b;c", 1},             // 8: the first two fields are never read
      {";;1;2;3;a;b;c;d", 1},             // 9
      {";;1;2;3;a;b;c;d;99", 0},          // 10: value without flag
      {";;1;2;3;a;b;c;d;99;1", 1},        // 11
      {";;1;2;3;a;b;c;d;99;1;7;", 1},     // 12 (a separator at the end adds no field)
      {";;1;2;3;a;b;c;d;99;1;7;x;y", 1},  // 14: the last two are ignored
  };
  for (const Case& c : cases) {
    ChannelMessageRecord r;
    EXPECT_EQ(r.Parse(c.text), c.valid) << c.text;
  }
  ChannelMessageRecord r;
  r.Parse(";;1;2;3;a;b;c;d;99;5;-3;x;y");
  EXPECT_EQ(r.flag, 1) << "any non-zero flag reads as 1";
  EXPECT_EQ(r.sequence, -3);
  EXPECT_EQ(r.value, 99);
}

TEST(ChannelMessageRecordTest, EveryFieldRoundTripsEvenWithSeparatorsInTheTexts) {
  ChannelMessageRecord r;
  r.id = -42;
  // Needs more than 32 bits, as does the value 1 << 40 below.
  r.meetingNumber = 987654321012;
  r.type = 3;
  r.text1 = u"caller;with;semicolons";
  // A literal "%3B" has to come back as those three characters and not as a semicolon.
  r.text2 = u"100% sure %3B";
  r.text3 = u"Zoë 会议";
  r.text4 = u"topic; a;;b;";
  r.value = int64_t{1} << 40;
  r.flag = 1;
  r.sequence = 999;
  Hux::CStringA text;
  r.Build(text);
  ChannelMessageRecord back;
  ASSERT_EQ(back.Parse(text), 1) << text.view();
  EXPECT_EQ(back.id, r.id);
  EXPECT_EQ(back.meetingNumber, r.meetingNumber);
  EXPECT_EQ(back.type, r.type);
  EXPECT_EQ(back.text1, r.text1);
  EXPECT_EQ(back.text2, r.text2);
  EXPECT_EQ(back.text3, r.text3);
  EXPECT_EQ(back.text4, r.text4);
  EXPECT_EQ(back.value, r.value);
  EXPECT_EQ(back.flag, 1);
  EXPECT_EQ(back.sequence, 999);
}

TEST(ChannelMessageRecordTest, SplitsFieldsLikeTheWire) {
  Hux::CStringA field;
  Hux::CStringA text("a;;b;");
  int pos = SplitNextField(text, 0, ';', field);
  EXPECT_EQ(field, "a");
  pos = SplitNextField(text, pos, ';', field);
  EXPECT_EQ(field, "");
  pos = SplitNextField(text, pos, ';', field);
  EXPECT_EQ(field, "b");
  // The separator after "b" opens no further field, so the fourth call returns 0, the sign that
  // nothing is left.
  EXPECT_EQ(SplitNextField(text, pos, ';', field), 0);
  EXPECT_EQ(SplitNextField(text, 0, '\0', field), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "meetings/meeting_start_request.h"
#include "messenger_files/small_records.h"

namespace {

Hux::CStringW W(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

TEST(MeetingStartRequestTest, DeDuplicatesByJidThenPhone) {
  MeetingStartRequest r;
  r.AddInvitee(u"Ann", u"ann@x", u"", u"");
  r.AddInvitee(u"Ann", u"ann@x", u"", u"");  // same jid, no phone: dropped
  EXPECT_EQ(r.GetInviteeCount(), 1u);
  r.AddInvitee(u"Ann", u"ann@x", u"", u"555");  // same jid, new phone: kept
  EXPECT_EQ(r.GetInviteeCount(), 2u);
  r.AddInvitee(u"Ann", u"ann@x", u"", u"555");  // same jid, repeated phone: dropped
  EXPECT_EQ(r.GetInviteeCount(), 2u);
  r.AddInvitee(u"Nobody", u"", u"", u"");  // neither jid nor phone: never added
  EXPECT_EQ(r.GetInviteeCount(), 2u);
  r.AddInvitee(u"Bob", u"", u"", u"555");  // no jid, phone already listed: dropped
  r.AddInvitee(u"Bob", u"", u"", u"777");  // no jid, new phone: kept
  EXPECT_EQ(r.GetInviteeCount(), 3u);
  r.AddInvitee(u"Cy", u"cy@x", u"", u"777");  // new jid wins even with a repeated phone
  ASSERT_EQ(r.GetInviteeCount(), 4u);

  EXPECT_EQ(r.FindInviteeByJid(u"ann@x"), r.begin());
  EXPECT_EQ(r.FindInviteeByPhone(u"555"), r.begin() + 1);
  EXPECT_EQ(r.FindInviteeByPhone(u"777")->name, u"Bob");
  EXPECT_EQ(r.FindInviteeByJid(u"ANN@x"), r.end());  // exact match only
  EXPECT_EQ(r.FindInviteeByPhone(u"999"), r.end());
  EXPECT_EQ(r.GetInvitees()[3].jid, u"cy@x");
}

TEST(MeetingStartRequestTest, PhoneListAndKinds) {
  MeetingStartRequest r;
  EXPECT_EQ(r.GetCallKind(), 0);
  EXPECT_EQ(r.SetPhoneList({u"1", u"2", u"3"}), 0);
  EXPECT_EQ(r.GetPhoneList(), u"1;2;3");
  r.SetPhoneList({u"1"});
  EXPECT_EQ(r.GetPhoneList(), u"1");
  r.SetPhoneList({});
  EXPECT_TRUE(r.GetPhoneList().IsEmpty());
  r.SetVideo(0);
  EXPECT_EQ(r.GetCallKind(), 2);
  r.SetVideo(5);
  EXPECT_EQ(r.GetCallKind(), 3);
  r.SetKindInvite();
  EXPECT_EQ(r.GetCallKind(), 1);
}

TEST(MeetingStartRequestTest, ThousandsOfInviteesStayFast) {
  MeetingStartRequest r;
  // Processor time, so a busy machine does not count against it.
  std::clock_t start = std::clock();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) {
      std::string n = std::to_string(i);
      r.AddInvitee(W("n" + n), W("user" + n + "@x"), W(""), W("+1" + n));
    }
  }
  double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_EQ(r.GetInviteeCount(), 5000u);
  EXPECT_EQ(r.FindInviteeByJid(W("user4999@x")), r.begin() + 4999);
  // A quadratic scan needs tens of millions of comparisons here, even more under sanitizers.
  EXPECT_LT(seconds, 1.0);
}

TEST(SmallRecordsTest, ResetHelpers) {
  CodeTextRecord c{7, u"x"};
  ResetTextCodeRecord(c);
  EXPECT_EQ(c.code, 0);
  EXPECT_TRUE(c.text.IsEmpty());
  KindTextListRecord k{1, u"t", {u"a"}};
  InitTextListRecord(k);
  EXPECT_EQ(k.kind, 95);
  EXPECT_TRUE(k.list.empty());
  TextListPair from{u"d", {u"a", u"b"}, 3, 4}, to;
  AssignTextListPair(to, from);
  EXPECT_EQ(to.list.size(), 2u);
  EXPECT_EQ(to.second, 4);
}

}  // namespace

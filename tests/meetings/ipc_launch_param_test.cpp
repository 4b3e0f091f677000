/*
 * Checks that launch parameters and their meeting item survive being turned into JSON text and
 * back, and being cloned. One filled object is the sample for all comparisons, and a list of
 * malformed texts shows that a failed load changes nothing in its target.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hux/string_convert.h"
#include "qv_webservice/conf_launch_param.h"

namespace {

using QV_webservice::LaunchMeetingItem;

// Mixes characters that break careless conversions: an accented letter, a Chinese one, one that
// needs a surrogate pair in UTF-16, and a quote, a backslash and a newline, which JSON must
// escape.
const char16_t kOdd[] = u"a\u00e9\u4e2d\U0001F600\"\\;\n";

std::unique_ptr<ConfLaunchParam> Full() {
  auto p = std::make_unique<ConfLaunchParam>();
  p->SetActionType(4);
  p->SetUserName(kOdd);
  // The two extremes of a 64-bit integer. A detour through a double, which is exact only up to 2
  // to the power of 53, would damage the INT64_MAX below.
  p->SetReconnectCmrIndex(INT64_MIN);
  p->SetUserOption2(INT64_MAX);
  p->SetLaunchOption(1);
  p->SetLoginText1(u"panelist");
  p->SetRecord(u"recordkey.in.computer.audio", u"1", u"lcp.record.section.confagent");
  p->SetRecord(u"k", kOdd, u"lcp.record.section.pt");
  auto item = std::make_unique<LaunchMeetingItem>();
  item->SetMeetingNumber(9876543210LL);
  item->SetMeetingId(u"mid");
  item->SetPassword(kOdd);
  item->SetOptionWord(-1);
  item->SetPostMeetingUrl(u"https://after");
  p->SetMeetingItem(std::move(item));
  return p;
}

// Compares values, one record and the item separately, so that a failure points at the part that
// differs. The equal texts at the end cover the rest.
void ExpectSame(const ConfLaunchParam& a, const ConfLaunchParam& b) {
  EXPECT_EQ(a.values(), b.values());
  Hux::CStringW va, vb;
  EXPECT_TRUE(b.GetRecord(u"k", u"lcp.record.section.pt", vb));
  EXPECT_TRUE(a.GetRecord(u"k", u"lcp.record.section.pt", va));
  EXPECT_EQ(va, vb);
  ASSERT_NE(b.GetMeetingItem(), nullptr);
  EXPECT_EQ(a.GetLaunchMeetingItem()->values(), b.GetLaunchMeetingItem()->values());
  EXPECT_EQ(a.Serialize(), b.Serialize());
}

TEST(LaunchParamTest, TextFormAndCloneKeepEveryValue) {
  auto p = Full();
  ConfLaunchParam loaded;
  ASSERT_TRUE(loaded.Load(p->Serialize()));
  ExpectSame(*p, loaded);
  EXPECT_EQ(loaded.GetUserName(), Hux::CStringW(kOdd));
  EXPECT_EQ(loaded.GetReconnectCmrIndex(), INT64_MIN);
  EXPECT_EQ(loaded.GetMeetingItem()->GetPassword(), Hux::CStringW(kOdd));
  EXPECT_TRUE(loaded.GetMeetingItem()->HasPostMeetingUrl());

  auto clone = p->Clone();
  ExpectSame(*p, *clone);
  // A clone is a separate object.
  clone->GetMeetingItem()->SetMeetingNumber(1);
  EXPECT_EQ(p->GetMeetingItem()->GetMeetingNumber(), 9876543210LL);

  LaunchMeetingItem item;
  ASSERT_TRUE(item.Load(p->GetLaunchMeetingItem()->Serialize()));
  EXPECT_EQ(item.values(), p->GetLaunchMeetingItem()->values());
  EXPECT_EQ(p->GetLaunchMeetingItem()->Clone()->values(), item.values());
  // The interface's own load takes the same text.
  LaunchMeetingItem viaInterface;
  // The cast selects the load offered by the base interface, which takes wide text and answers 1
  // instead of true.
  EXPECT_EQ(static_cast<MeetingItem&>(viaInterface).LoadFromText(Hux::FromUtf8(item.Serialize())), 1);
  EXPECT_EQ(viaInterface.values(), item.values());
}

TEST(LaunchParamTest, BadTextLoadsNothing) {
  // Nested past the reader's stack limit: jsoncpp throws on it.
  const std::string deep = "{\"values\":" + std::string(1001, '[') + std::string(1001, ']') + "}";
  for (const char* bad : {deep.c_str(), "", "{", "[]", "null", "{\"values\":[]}", "{\"values\":{\"a\":1.5}}",
                          "{\"values\":{\"a\":true}}", "{\"records\":[[\"s\",\"k\"]]}", "{\"records\":{}}",
                          "{\"item\":5}", "{\"item\":{\"values\":{\"x\":[1]}}}", "{\"values\":{}} trailing"}) {
    auto p = Full();
    Hux::CStringA before = p->Serialize();
    // A filled target and its text from before the load prove that a bad text is refused as a
    // whole, not applied up to the error.
    EXPECT_FALSE(p->Load(bad)) << bad;
    EXPECT_EQ(p->Serialize(), before) << bad;
    LaunchMeetingItem item;
    item.SetText("subject", u"kept");
    // Texts that mention an item or records are malformed only for the outer object, so they are
    // not tried on a meeting item.
    if (std::string(bad).find("item") == std::string::npos && std::string(bad).find("records") == std::string::npos) {
      EXPECT_FALSE(item.Load(bad)) << bad;
      EXPECT_EQ(item.GetText("subject"), Hux::CStringW(u"kept")) << bad;
    }
  }
  // An empty object is a valid, empty text.
  ConfLaunchParam empty;
  EXPECT_TRUE(empty.Load("{}"));
  EXPECT_EQ(empty.GetMeetingItem(), nullptr);
  EXPECT_EQ(empty.GetActionType(), 0);
}

}  // namespace

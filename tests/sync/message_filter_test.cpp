// The filter's decision for group and one-to-one messages over stored settings.

#include <gtest/gtest.h>

#include <string>

#include "messenger_store/kelu_message.h"
#include "notify_fixture.h"
#include "platform/testing/scoped_env.h"
#include "sync/message_filter_impl.h"

namespace notify_test {
namespace {

using namespace ns_im_notification;
using ns_kelu_messager::CKeluMessage;

constexpr const char16_t* kRoom = u"r@conference.x";

std::unique_ptr<CKeluMessage> Message(const char16_t* group, bool mentionsAll) {
  auto m = std::make_unique<CKeluMessage>(Hux::CStringW(group ? group : u"p@x"), nullptr, nullptr);
  if (group) {
    m->SetSessionId(group);
    if (mentionsAll) m->SetMentionList({Hux::CStringW(group) + u".atall"});
  }
  return m;
}

TEST_F(NotifyTest, FilterDecisionTable) {
  host_.Sync();
  MessageFilterImpl filter(&Mgr(), nullptr);
  EXPECT_EQ(filter.Check(nullptr), kFilterSuppress);

  struct Case {
    const char* what;
    NotifyOverallConfig config;
    int channelMode;  // of kRoom; 0 none
    bool dnd, snooze, inCall;
    const char16_t* group;  // null: one-to-one
    bool mentioned;
    int decision;
  };
  const NotifyOverallConfig allowP2P{kNotifyActionAllow, kNotifyTypeP2P, 1};
  const NotifyOverallConfig allowAny{kNotifyActionAllow, kNotifyTypeAny, 1};
  const NotifyOverallConfig denyHighlights{kNotifyActionDeny, kNotifyTypeHighlights, 1};
  const NotifyOverallConfig allowP2POrHighlights{kNotifyActionAllow, kNotifyTypeP2POrHighlights, 1};
  const Case cases[] = {
      {"allow p2p: one-to-one", allowP2P, 0, false, false, false, nullptr, false, 1},
      {"allow p2p: group", allowP2P, 0, false, false, false, kRoom, false, 2},
      {"allow p2p: mention-only, mentioned", allowP2P, kChannelModeMention, false, false, false, kRoom, true, 1},
      {"allow any: mention-only, not mentioned", allowAny, kChannelModeMention, false, false, false, kRoom, false, 2},
      {"allow p2p: all-messages channel", allowP2P, kChannelModeAll, false, false, false, kRoom, false, 1},
      {"allow any: muted channel", allowAny, kChannelModeOff, false, false, false, kRoom, true, 2},
      {"allow any: muted other channel", allowAny, kChannelModeOff, false, false, false, u"o@conference.x", false, 1},
      {"deny highlights: mentions everyone", denyHighlights, 0, false, false, false, kRoom, true, 2},
      {"deny highlights: no mention", denyHighlights, 0, false, false, false, kRoom, false, 1},
      {"deny highlights: one-to-one", denyHighlights, 0, false, false, false, nullptr, false, 1},
      {"p2p or highlights: group mention", allowP2POrHighlights, 0, false, false, false, kRoom, true, 1},
      {"p2p or highlights: group", allowP2POrHighlights, 0, false, false, false, kRoom, false, 2},
      {"p2p or highlights: one-to-one", allowP2POrHighlights, 0, false, false, false, nullptr, false, 1},
      {"do-not-disturb over all-messages", allowAny, kChannelModeAll, true, false, false, kRoom, true, 2},
      {"do-not-disturb, one-to-one", allowAny, 0, true, false, false, nullptr, false, 2},
      {"snooze over all-messages", allowAny, kChannelModeAll, false, true, false, kRoom, false, 2},
      {"in a meeting, in-call option set", allowAny, kChannelModeAll, false, false, true, kRoom, false, 2},
  };
  const Hux::Time base = clock_.Now();
  for (const Case& c : cases) {
    clock_.SetNow(base);
    ASSERT_EQ(Mgr().SetOverallConfig(c.config), 1) << c.what;
    Mgr().RemoveChannelSettings({{kRoom, 0}});
    if (c.channelMode) {
      ASSERT_EQ(Mgr().SetChannelSettings({{kRoom, c.channelMode}}), 1) << c.what;
    }
    // 09:00 now: a period around it, or one that ended.
    ASSERT_EQ(Mgr().SetDnd(c.dnd ? Dnd({8, 0}, {10, 0}) : Dnd({1, 0}, {2, 0})), 1);
    ASSERT_EQ(Mgr().SetSnooze({c.snooze ? 30 : 0, {}, {}}), 1);
    Mgr().inCall = c.inCall;
    host_.runner.AnswerAll();
    auto message = Message(c.group, c.mentioned);
    EXPECT_EQ(filter.Check(message.get()), c.decision) << c.what;
  }
  // One message object checked again after it changed (as a freed one reused): nothing of the first check
  // carries over.
  Mgr().inCall = 0;
  ASSERT_EQ(Mgr().SetChannelSettings({{kRoom, kChannelModeOff}}), 1);
  auto reused = Message(kRoom, false);
  EXPECT_EQ(filter.Check(reused.get()), kFilterSuppress);
  reused->SetSessionId(u"o@conference.x");
  EXPECT_EQ(filter.Check(reused.get()), kFilterNotify);
}

TEST_F(NotifyTest, FilterFollowsDndNowAndTheDefaults) {
  MessageFilterImpl filter(&Mgr(), nullptr);
  auto group = Message(kRoom, false);
  // Nothing stored: allow, any; the empty in-call option reads as set, so a meeting suppresses.
  host_.Sync();
  EXPECT_EQ(filter.Check(group.get()), kFilterNotify);
  Mgr().inCall = 1;
  EXPECT_EQ(filter.Check(group.get()), kFilterSuppress);
  // With the option cleared a meeting holds nothing back.
  ASSERT_EQ(Mgr().SetInCallOption(0), 1);
  EXPECT_EQ(filter.Check(group.get()), kFilterNotify);
  Mgr().inCall = 0;

  // An all-messages channel during do-not-disturb; suspending the period that began today lets it through.
  ASSERT_EQ(Mgr().SetChannelSettings({{kRoom, kChannelModeAll}}), 1);
  ASSERT_EQ(Mgr().SetDnd(Dnd({8, 0}, {10, 0})), 1);
  host_.runner.AnswerAll();
  EXPECT_EQ(filter.Check(group.get()), kFilterSuppress);
  ASSERT_EQ(Mgr().SetDndNow(kDndNowOff), 1);
  EXPECT_EQ(filter.Check(group.get()), kFilterNotify);

  // An old one-key configuration with an unknown action reads as action 0: notify.
  storage_.At("jabber:iq:private", "overallconfig", "kelu:notify:overallconfig").attributes = {{"action", "later"}};
  Mgr().RemoveChannelSettings({{kRoom, 0}});
  clock_.Advance(Hux::TimeDelta::FromMinutes(3));
  Mgr().ResyncServices();
  host_.Sync();
  // The switch's answer comes before the schedule's: the suspension holds until both are known.
  EXPECT_EQ(Mgr().IsDndNowActive(), 1);
  NotifyOverallConfig config;
  ASSERT_EQ(Mgr().GetOverallConfig(config, 0), 1);
  EXPECT_EQ(config.action, 0);
  auto privateMessage = Message(nullptr, false);
  EXPECT_EQ(filter.Check(privateMessage.get()), kFilterNotify);

  // Without a database the configuration cannot be read: notify.
  NotificationSettingMgrImpl bare;
  MessageFilterImpl bareFilter(&bare, nullptr);
  EXPECT_EQ(bareFilter.Check(group.get()), kFilterNotify);
}

// The do-not-disturb periods are worked out once a minute, not per message; the decision still follows the
// local wall clock in every zone, over midnight, and in the minute after midnight before they are worked
// out again.
TEST_F(NotifyTest, DndDecisionFollowsLocalTimeInEveryZone) {
  host_.Sync();
  MessageFilterImpl filter(&Mgr(), nullptr);
  ASSERT_EQ(Mgr().SetOverallConfig({kNotifyActionAllow, kNotifyTypeAny, 1}), 1);
  struct Step {
    int day;  // 0: the first date, 1: the next
    int hour, minute, second;
    int decision;
  };
  struct Window {
    HourMinute from, to;
    std::vector<Step> steps;  // in order: a step may rely on what the one before worked out
  };
  const Window windows[] = {
      {{22, 0},
       {7, 0},
       {{0, 21, 59, 0, kFilterNotify},
        {0, 22, 0, 0, kFilterSuppress},
        {0, 23, 59, 30, kFilterSuppress},
        {1, 0, 0, 30, kFilterSuppress},
        {1, 6, 59, 59, kFilterSuppress},
        {1, 7, 0, 30, kFilterNotify}}},
      {{0, 0},
       {6, 0},
       {{0, 23, 59, 50, kFilterNotify},
        {1, 0, 0, 10, kFilterSuppress},  // within the minute worked out before midnight
        {1, 6, 0, 30, kFilterNotify}}},
  };
  // Unset (the system's zone), then POSIX rules so no time zone data is needed: New York, India, the Chatham
  // Islands (+12:45, summer time in November) and Newfoundland (-3:30).
  const char* zones[] = {nullptr,
                         "UTC0",
                         "EST5EDT,M3.2.0,M11.1.0",
                         "IST-5:30",
                         "CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45",
                         "NST3:30NDT,M3.2.0,M11.1.0"};
  auto message = Message(nullptr, false);
  for (const char* zone : zones) {
    hux_test::ScopedTimeZone scoped(zone);
    const std::string name = zone ? zone : "(TZ unset)";
    for (const Window& w : windows) {
      Hux::Time::Exploded date{};
      date.year = 2024;
      date.month = 11;
      date.day_of_month = 20;
      date.hour = 12;
      clock_.SetNow(Hux::Time::FromLocalExploded(date));
      ASSERT_EQ(Mgr().SetDnd(Dnd(w.from, w.to)), 1) << name;
      host_.runner.AnswerAll();
      for (const Step& step : w.steps) {
        Hux::Time::Exploded at = date;
        at.day_of_month += step.day;
        at.hour = step.hour;
        at.minute = step.minute;
        at.second = step.second;
        const Hux::Time t = Hux::Time::FromLocalExploded(at);
        ASSERT_FALSE(t.is_null()) << name;
        clock_.SetNow(t);
        EXPECT_EQ(filter.Check(message.get()), step.decision)
            << name << " " << w.from.hour << ":00 day " << step.day << " " << step.hour << ":" << step.minute;
      }
    }
  }
}

// A manager whose channel store answers the given mode bits for every channel (-1: it cannot be read); the
// overall configuration cannot be read either, so the fallback notifies whatever the channel policies leave.
class FixedModesMgr : public TestMgr {
 public:
  int GetChannelModeBits(const Hux::CStringW&) override { return bits; }
  int bits = 0;
};

// A group message that mentions the signed-in user, and no one else.
class OwnMentionMessage : public CKeluMessage {
 public:
  OwnMentionMessage() : CKeluMessage(Hux::CStringW(kRoom), nullptr, nullptr) { SetSessionId(kRoom); }
  int MentionsSignedInUser() const override { return mentionsMe; }
  bool mentionsMe = true;
};

TEST(FilterChannelRulesTest, MentionsMuteOrderAndAnUnreadableStore) {
  FixedModesMgr mgr;
  MessageFilterImpl filter(&mgr, nullptr);
  OwnMentionMessage message;
  struct Case {
    const char* what;
    int bits;
    bool mentionsMe;
    int decision;
  } cases[] = {
      {"mention-only, the user mentioned", 1 << kChannelModeMention, true, kFilterNotify},
      {"mention-only, not mentioned", 1 << kChannelModeMention, false, kFilterSuppress},
      {"muted and all-messages: the mute decides", (1 << kChannelModeOff) | (1 << kChannelModeAll), false,
       kFilterSuppress},
      {"muted and mention-only, mentioned: the mute decides", (1 << kChannelModeOff) | (1 << kChannelModeMention),
       true, kFilterSuppress},
      {"unreadable store: no opinion, the fallback notifies", -1, false, kFilterNotify},
      {"not listed", 0, false, kFilterNotify},
  };
  for (const Case& c : cases) {
    mgr.bits = c.bits;
    message.mentionsMe = c.mentionsMe;
    EXPECT_EQ(filter.Check(&message), c.decision) << c.what;
  }
}

}  // namespace
}  // namespace notify_test

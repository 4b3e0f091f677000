// The manager's time questions and its chains of notifications, over synced setting services.

#include <gtest/gtest.h>

#include <string>

#include "notify_fixture.h"
#include "sync/notification_setting_mgr_impl.h"

namespace notify_test {
namespace {

using namespace ns_im_notification;

class Journal : public NotificationSettingMgrImpl::SettingEventListener {
 public:
  explicit Journal(std::string name) : name_(std::move(name)) {}
  void OnDndChanged() override { log += name_ + "dnd "; }
  void OnSnoozeChanged() override { log += name_ + "snooze "; }
  void OnDndNowChanged() override { log += name_ + "now "; }
  std::string log;

 private:
  std::string name_;
};

class Sink : public NotifySettingSink {
 public:
  explicit Sink(std::string& log) : log_(log) {}
  void OnOverallConfigChanged() override { log_ += "sink.overall "; }
  void OnDndChanged() override { log_ += "sink.dnd "; }
  void OnSnoozeChanged() override { log_ += "sink.snooze "; }
  void OnInCallOptionChanged() override { log_ += "sink.incall "; }
  void OnDndNowChanged() override { log_ += "sink.dndnow "; }
  void OnChannelSettingsChanged() override { log_ += "sink.channels "; }

 private:
  std::string& log_;
};

// The fake clock's day (UTC, as the tests run) at a time of day.
Hux::Time At(int hour, int minute) {
  Hux::Time::Exploded e;
  e.year = 2026;
  e.month = 1;
  e.day_of_month = 5;
  e.hour = hour;
  e.minute = minute;
  return Hux::Time::FromUTCExploded(e);
}

TEST(NotificationSettingMgrTest, ListenersHearEachChangeInRegistrationOrder) {
  Journal a("a."), b("b.");
  NotificationSettingMgrImpl m;
  m.AddSettingListener(&a);
  m.AddSettingListener(nullptr);
  m.AddSettingListener(&b);
  m.NotifyDndChanged();
  m.NotifySnoozeChanged();
  m.NotifyDndNowChanged();
  EXPECT_EQ(a.log + "| " + b.log, "a.dnd a.snooze a.now | b.dnd b.snooze b.now ");
}

TEST_F(NotifyTest, DndPeriodAcrossMidnight) {
  ASSERT_EQ(Mgr().SetDnd(Dnd({22, 0}, {7, 0})), 1);
  host_.Sync();
  struct Case {
    int hour, minute, inPeriod;
  };
  const Case cases[] = {{23, 0, 1}, {6, 59, 1}, {7, 1, 0}, {21, 59, 0}, {22, 0, 1}, {7, 0, 1}, {0, 0, 1}, {12, 0, 0}};
  for (const Case& c : cases) {
    clock_.SetNow(At(c.hour, c.minute));
    EXPECT_EQ(Mgr().IsInDndPeriod(), c.inPeriod) << c.hour << ":" << c.minute;
  }
  // A period of zero length holds only its instant.
  ASSERT_EQ(Mgr().SetDnd(Dnd({9, 0}, {9, 0})), 1);
  clock_.SetNow(At(9, 0));
  EXPECT_EQ(Mgr().IsInDndPeriod(), 1);
  clock_.SetNow(At(9, 0) + Hux::TimeDelta::FromSeconds(1));
  EXPECT_EQ(Mgr().IsInDndPeriod(), 0);
}

TEST_F(NotifyTest, DndPeriodFollowsTheScheduleSwitchAndAClockSetBack) {
  // The periods are worked out for the days around the time asked: a clock set back by days needs its own.
  clock_.SetNow(At(23, 0) + Hux::TimeDelta::FromDays(2));
  ASSERT_EQ(Mgr().SetDnd(Dnd({22, 0}, {7, 0})), 1);
  host_.Sync();
  EXPECT_EQ(Mgr().IsInDndPeriod(), 1);
  clock_.SetNow(At(12, 0) + Hux::TimeDelta::FromDays(2));
  EXPECT_EQ(Mgr().IsInDndPeriod(), 0);
  clock_.SetNow(At(23, 30));
  EXPECT_EQ(Mgr().IsInDndPeriod(), 1) << "two days back, in that night's period";

  // Switched off, the same hours are no longer do-not-disturb, whatever was worked out before.
  ns_im_notification::DndSchedule off = Dnd({22, 0}, {7, 0});
  off.off = 1;
  ASSERT_EQ(Mgr().SetDnd(off), 1);
  host_.Sync();
  EXPECT_EQ(Mgr().IsInDndPeriod(), 0);
  Hux::Time start, end;
  EXPECT_EQ(Mgr().GetDndPeriod(start, end), 0);
}

TEST_F(NotifyTest, TimeStatesWaitForTheFirstFetch) {
  clock_.SetNow(At(23, 0));
  ASSERT_EQ(Mgr().SetDnd(Dnd({22, 0}, {7, 0})), 1);
  ASSERT_EQ(Mgr().SetSnooze({60, {}, {}}), 1);
  host_.runner.AnswerAll();
  host_.Open();  // stored locally, not fetched yet
  EXPECT_EQ(Mgr().IsInDndPeriod(), 0);
  EXPECT_EQ(Mgr().IsSnoozeActive(), 0);
  host_.Sync();
  EXPECT_EQ(Mgr().IsInDndPeriod(), 1);
  EXPECT_EQ(Mgr().IsSnoozeActive(), 1);
  clock_.Advance(Hux::TimeDelta::FromMinutes(61));
  EXPECT_EQ(Mgr().IsSnoozeActive(), 0);
}

TEST_F(NotifyTest, ResyncAtMostEveryTwoMinutes) {
  struct Step {
    int64_t advanceSeconds;
    bool reset;
  };
  const Step steps[] = {{0, true}, {90, false}, {30, true}, {-600, true}, {100, false}};
  for (const Step& s : steps) {
    host_.Sync();
    ASSERT_TRUE(Mgr().itemStore()->IsDndSynced());
    clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(s.advanceSeconds));
    Mgr().ResyncServices();
    EXPECT_EQ(!Mgr().itemStore()->IsDndSynced(), s.reset) << s.advanceSeconds;
    clock_.Advance(Hux::TimeDelta::FromSeconds(11));  // past the fetch gate
  }
}

TEST_F(NotifyTest, DndNowChains) {
  Journal journal("l.");
  Sink sink(journal.log);
  Mgr().AddSettingListener(&journal);
  Mgr().SetSettingSink(&sink);
  host_.Sync();
  journal.log.clear();
  clock_.SetNow(At(23, 0));
  ASSERT_EQ(Mgr().SetDnd(Dnd({22, 0}, {7, 0})), 1);
  ASSERT_EQ(Mgr().SetSnooze({30, {}, {}}), 1);
  host_.runner.AnswerAll();
  EXPECT_EQ(journal.log, "l.dnd l.snooze ");

  // Suspending now while a snooze runs: the snooze ends first, the window takes tonight's period.
  journal.log.clear();
  ASSERT_EQ(Mgr().SetDndNow(kDndNowOff), 1);
  EXPECT_EQ(journal.log, "l.snooze l.now ");
  SnoozeSetting snooze;
  ASSERT_EQ(Mgr().GetSnooze(snooze, 0), 1);
  EXPECT_EQ(snooze.duration, 0);
  EXPECT_EQ(Mgr().dndNowWindow().from, At(22, 0));
  EXPECT_EQ(Mgr().dndNowWindow().to, At(7, 0) + Hux::TimeDelta::FromDays(1));
  EXPECT_EQ(Mgr().IsDndNowActive(), 1);
  // The suspension ends with its window although the switch still reads "off".
  clock_.SetNow(At(7, 1) + Hux::TimeDelta::FromDays(1));
  EXPECT_EQ(Mgr().IsDndNowActive(), 0);
  int value = 0;
  ASSERT_EQ(Mgr().GetDndNow(value, 0), 1);
  EXPECT_EQ(value, kDndNowOff);

  // A new schedule ends the suspension: the window is cleared and the switch stored as unset.
  clock_.SetNow(At(23, 0));
  host_.runner.AnswerAll();
  ASSERT_EQ(Mgr().SetDndNow(kDndNowOff), 1);
  journal.log.clear();
  ASSERT_EQ(Mgr().SetDnd(Dnd({21, 0}, {6, 0})), 1);
  EXPECT_EQ(journal.log, "l.now l.dnd ");
  EXPECT_TRUE(Mgr().dndNowWindow().from.is_null());
  ASSERT_EQ(Mgr().GetDndNow(value, 0), 1);
  EXPECT_EQ(value, kDndNowUnset);

  // With neither a period nor a snooze running the switch is stored again as unset.
  clock_.SetNow(At(12, 0));
  journal.log.clear();
  ASSERT_EQ(Mgr().SetDndNow(kDndNowOff), 1);
  EXPECT_EQ(journal.log, "l.now l.now ");
  ASSERT_EQ(Mgr().GetDndNow(value, 0), 1);
  EXPECT_EQ(value, kDndNowUnset);

  // A server change reaches listeners and the sink in the fixed order.
  journal.log.clear();
  Mgr().ResyncServices();
  host_.Sync();
  EXPECT_EQ(journal.log,
            "sink.channels sink.overall l.now sink.dndnow l.dnd sink.dnd l.snooze sink.snooze sink.incall ");
}

TEST_F(NotifyTest, SuspensionFromAnotherHostTakesTheRunningPeriod) {
  clock_.SetNow(At(23, 0));
  ASSERT_EQ(Mgr().SetDnd(Dnd({22, 0}, {7, 0})), 1);
  host_.Sync();
  // Another host of the user suspends tonight's period; this one hears it at its next fetch of the switch.
  storage_.At("kelu:iq:notify", "dndnow", "kelu:notify:dndnow").attributes = {{"action", "off"}};
  Mgr().itemStore()->dndNowService()->ResetSyncState();
  clock_.Advance(Hux::TimeDelta::FromSeconds(11));
  host_.Sync();
  EXPECT_EQ(Mgr().dndNowWindow().from, At(22, 0));
  EXPECT_EQ(Mgr().IsDndNowActive(), 1);
  // A host signing in fresh hears the switch before the schedule: the window follows once both are known,
  // and the suspension is not stored away.
  host_.Open();
  host_.Sync();
  EXPECT_EQ(Mgr().IsDndNowActive(), 1);
  EXPECT_EQ(storage_.At("kelu:iq:notify", "dndnow", "kelu:notify:dndnow").attributes.at("action"), "off");
}

TEST_F(NotifyTest, ChannelExceptionsLeaveOutWhatTheOverallConfigGives) {
  host_.Sync();
  ASSERT_EQ(Mgr().SetChannelSettings(
                {{u"all@x", kChannelModeAll}, {u"men@x", kChannelModeMention}, {u"off@x", kChannelModeOff}}),
            1);
  struct Case {
    NotifyOverallConfig config;
    std::vector<const char16_t*> expected;
  };
  const Case cases[] = {
      {{kNotifyActionDeny, kNotifyTypeAny, 1}, {u"all@x", u"men@x"}},
      {{kNotifyActionAllow, kNotifyTypeAny, 1}, {u"men@x", u"off@x"}},
      {{kNotifyActionAllow, kNotifyTypeP2POrHighlights, 1}, {u"all@x", u"off@x"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Mgr().SetOverallConfig(c.config), 1);
    std::vector<ChannelNotifySetting> out;
    ASSERT_EQ(Mgr().GetChannelExceptions(out), 1);
    std::vector<Hux::CStringW> jids;
    for (const auto& s : out) jids.push_back(s.channel);
    EXPECT_EQ(jids, std::vector<Hux::CStringW>(c.expected.begin(), c.expected.end())) << c.config.action;
  }
}

}  // namespace
}  // namespace notify_test

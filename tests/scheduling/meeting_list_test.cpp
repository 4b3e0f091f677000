// The meeting list: order, look-ups, results, the personal meeting and the busy rule.

#include "meeting_mgr_fixture.h"
#include "scheduling/free_busy_listener.h"

namespace {

using Item = hux_test::FakeMeetingItem;

TEST_F(MeetingMgrTest, ListOrderAndLookUps) {
  auto* timedB = NewItem(5, 2000, 30, 2, u"beta");
  auto* timedA = NewItem(4, 2000, 30, 2, u"Alpha");
  auto* early = NewItem(3, 1000, 30, 2, u"zeta");
  auto* recurring = NewItem(2, 0, 0, 3, u"recurring");
  auto* flagged = NewItem(6, 5000, 30, 2, u"flagged");
  flagged->Set(Item::kOrderFlag, 1);
  auto* pmi = NewItem(1, 9000, 0, 3, u"pmi");
  pmi->Set(Item::kIsPMI, 1);
  auto* usesPmi = NewItem(1, 3000, 30, 2, u"uses pmi");
  usesPmi->SetUsePMI(1);
  usesPmi->SetOriginalMeetingNumber(12);
  List({timedB, timedA, early, recurring, flagged, usesPmi, pmi});
  // The personal meeting comes first, then the flagged one although it starts last, then the
  // recurring one, then the rest by start time. Numbers 4 and 5 both start at 2000, so the topic
  // decides: "Alpha" before "beta". The final 1 is the meeting at 3000 that uses the personal
  // number.
  EXPECT_EQ(ListedNumbers(), (std::vector<int64_t>{1, 6, 2, 3, 4, 5, 1}));
  EXPECT_EQ(mgr_.GetPMINumber(), 1);
  // The text is compared as a number, so "0012" means 12. It matches the original number of
  // usesPmi, whose current number is 1.
  EXPECT_EQ(mgr_.FindMeetingByNumberText(u"0012"), usesPmi);
  EXPECT_EQ(mgr_.FindMeetingByNumber(4), timedA);
  EXPECT_EQ(mgr_.FindMeetingByNumberText(u""), nullptr);
  EXPECT_EQ(Events(), (std::vector<std::string>{"4 0 null"}));

  // A failed list result keeps the list and frees what it brought.
  auto* other = NewItem(99);
  // The manager takes over the items in the array even when the result is an error, which is why 7
  // and not 8 items are alive afterwards.
  MeetingItem* items[] = {other};
  mgr_.OnMeetingListResult(1001, items, 1);
  EXPECT_EQ(mgr_.GetMeetingCount(), 7);
  EXPECT_EQ(host_.ws.live_meeting_items(), 7);
  // Deleting number 12 removes the meeting that uses the personal number 12; deleting 1 leaves it.
  mgr_.OnDeleteMeetingResult(u"other", 0, 12);
  EXPECT_EQ(ListedNumbers(), (std::vector<int64_t>{1, 6, 2, 3, 4, 5}));
}

TEST_F(MeetingMgrTest, MeetingsStartingNow) {
  clock_.SetTimeT(1700000000);
  // Marks the edges of the window: 5 minutes 59 seconds ahead still counts, 6 minutes does not,
  // and 5 minutes past the start counts.
  auto* in = NewItem(1, 1700000000 + 5 * 60 + 59);
  auto* out = NewItem(2, 1700000000 + 6 * 60);
  auto* before = NewItem(3, 1700000000 - 5 * 60);
  auto* pmiUser = NewItem(4, 1700000000);
  pmiUser->SetUsePMI(1);
  List({in, out, before, pmiUser});
  std::vector<MeetingItem*> now;
  EXPECT_EQ(mgr_.GetMeetingsStartingNow(now), 1);
  EXPECT_EQ(now.size(), 3u);
  // With the setting on, the count drops from 3 to 2; pmiUser is the one item here that uses the
  // personal number.
  mgr_.SetAlwaysUsePMI(1);
  now.clear();
  mgr_.GetMeetingsStartingNow(now);
  EXPECT_EQ(now.size(), 2u);
}

TEST_F(MeetingMgrTest, PersonalMeetingResultsAndUpdates) {
  host_.profile.userId = u"host-1";
  auto* pmi = NewItem(100, 0, 0, 3, u"pmi");
  pmi->Set(Item::kIsPMI, 1);
  auto* usesOld = NewItem(100, 50, 30);
  usesOld->SetUsePMI(1);
  usesOld->SetOriginalMeetingNumber(0);
  List({pmi, usesOld});
  // The request supplies the id by which the edit results below are recognized as belonging to the
  // personal meeting.
  ASSERT_EQ(mgr_.RequestWithFourValues(1, 2, 3, 4), 1);
  const Hux::CStringW pmiId = Hux::FromUtf8(host_.ws.last_request_id().c_str());
  // Forgets the list event from the setup, so the comparison below sees only what the results
  // cause.
  host_.ui.Clear();

  QV_webservice::MeetingResultRecord edited;
  edited.item = NewItem(100, 0, 0, 3, u"pmi edited");
  mgr_.OnEditMeetingResult(pmiId, 0, &edited);
  // Success without a record is reported as error 5003, and no list event follows because nothing
  // changed.
  mgr_.OnEditMeetingResult(pmiId, 0, nullptr);
  QV_webservice::MeetingResultRecord updated;
  updated.item = NewItem(200, 0, 0, 3, u"new pmi");
  mgr_.OnPMIMeetingResult(0, &updated, 1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"9 0 ptr", "4 0 null", "9 5003 null", "10 0 ptr", "4 0 null"}));
  EXPECT_EQ(mgr_.GetPMINumber(), 200);
  // The meeting that used the old personal number carries the new one.
  EXPECT_EQ(usesOld->GetMeetingNumber(), 200);
  EXPECT_EQ(Hux::Utf16ToUtf8(usesOld->GetMeetingNumberText().view()), "200");
}

TEST_F(MeetingMgrTest, ScheduleAndEditResultsForTheUserInterface) {
  // Must equal the item's kHostId below, which makes the scheduled meeting one of the user's own.
  host_.profile.userId = u"host-1";
  QV_webservice::MeetingResultRecord scheduled;
  auto* item = NewItem(300, 10, 30);
  item->SetUsePMI(1);
  item->SetOriginalMeetingNumber(300);
  item->Set(Item::kHostId, u"host-1");
  scheduled.item = item;
  mgr_.OnScheduleMeetingResult(u"ui-1", 0, &scheduled);
  // The scheduled meeting and the copy of the personal meeting (type 3, marked as a copy).
  ASSERT_EQ(mgr_.GetMeetingCount(), 2);
  // The copy is at index 0 because the personal meeting is sorted to the front.
  auto* copy = static_cast<Item*>(mgr_.GetMeetingAt(0));
  EXPECT_EQ(copy->GetMeetingType(), 3);
  EXPECT_EQ(copy->NumberAt(Item::kCloneMark), 1);
  EXPECT_EQ(copy->IsUsePMI(), 0);
  // A schedule result without a record is still reported as success and followed by a list event,
  // while an edit result without one becomes error 5003.
  mgr_.OnScheduleMeetingResult(u"ui-2", 0, nullptr);
  mgr_.OnEditMeetingResult(u"ui-3", 0, nullptr);
  EXPECT_EQ(Events(), (std::vector<std::string>{"0 0 ptr", "4 0 null", "0 0 null", "4 0 null", "2 5003 null"}));
}

// Writes each call down as "source/busy", so "2/1" means busy because of a meeting in the list.
class RecordingListener : public IKeluFreeBusyListener {
 public:
  int OnFreeBusyChanged(int source, int busy) override {
    calls.push_back(std::to_string(source) + "/" + std::to_string(busy));
    return answer;
  }
  std::vector<std::string> calls;
  // What the manager gets back: 1 accepts the news, 0 makes it tell the same state again later.
  int answer = 1;
};

TEST_F(MeetingMgrTest, BusyRule) {
  const int64_t ten = 1700000000;
  List({NewItem(1, ten, 30), NewItem(2, 0, 0, 3)});
  // Both ends of the meeting count as busy: at 30 * 60 = 1800 seconds after the start the user is
  // still busy, at 1801 no longer. The recurring meeting without a time never counts.
  struct Case {
    int64_t now;
    int busy;
  } cases[] = {{ten - 1, 0}, {ten, 1}, {ten + 30 * 60, 1}, {ten + 30 * 60 + 1, 0}};
  for (const auto& c : cases) {
    clock_.SetTimeT(c.now);
    // Starting busy at -1 shows that the call writes it even when the answer is 0.
    int kind = 0, busy = -1;
    EXPECT_EQ(mgr_.IsInMeetingNow(kind, busy), 1);
    EXPECT_EQ(busy, c.busy) << c.now;
    if (busy) {
      EXPECT_EQ(kind, 2);
    }
  }
  clock_.SetTimeT(ten + 60);
  int kind = 0, busy = 0;
  // The time is now 60 seconds past the start, so both the event and the listed meeting cover it.
  // The calendar event wins and kind becomes 1. Its duration is in minutes; 5 seconds would
  // already be over.
  mgr_.SetCalendarEventsJson(u"[{\"startTime\":\"1700000000\",\"duration\":5}]");
  mgr_.IsInMeetingNow(kind, busy);
  EXPECT_EQ(kind, 1);
  // Sync off: the calendar events are ignored.
  host_.dataHelper.SetGeneralSettingsEx(1);
  mgr_.IsInMeetingNow(kind, busy);
  EXPECT_EQ(kind, 2);

  // A recurring meeting whose time spans now does not make the user busy.
  List({NewItem(3, ten, 30, 3)});
  // Reset so that a leftover 0 or 1 cannot pass for the answer. Sync is still off, so the calendar
  // event has no part in it.
  busy = -1;
  mgr_.IsInMeetingNow(kind, busy);
  EXPECT_EQ(busy, 0);
}

TEST_F(MeetingMgrTest, BusyChangesAreToldAtMostOncePerSixteenSeconds) {
  RecordingListener listener;
  mgr_.Init(&listener, nullptr, nullptr);
  clock_.SetTimeT(1700000000);
  // The meeting starts at second 10. OnIdle runs at seconds 0, 11, 16, 31, 32 and 48. At 11 the
  // user is busy, but 16 seconds have not passed since the first check. At 16 the listener is told
  // and refuses, 31 is too early, 32 tells it again, and at 48 nothing has changed. That makes two
  // calls.
  List({NewItem(1, 1700000000 + 10, 30)});
  mgr_.OnIdle();  // not busy yet: nothing to tell
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(11));
  mgr_.OnIdle();
  EXPECT_TRUE(listener.calls.empty());
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(5));
  listener.answer = 0;  // the messenger is not signed in: told again later
  mgr_.OnIdle();
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(15));
  mgr_.OnIdle();
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(1));
  listener.answer = 1;
  mgr_.OnIdle();
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(16));
  mgr_.OnIdle();
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"2/1", "2/1"}));
}

TEST_F(MeetingMgrTest, Settings) {
  EXPECT_EQ(mgr_.IsVideoOn(), 1);
  // The text "false" turns video off; a missing or empty value counts as on.
  host_.doubles.propData.Set(u"KeluChat", u"com.kelu.mobile.videoon", u"false");
  EXPECT_EQ(mgr_.IsVideoOn(), 0);
  host_.doubles.propData.Set(u"KeluChat", u"com.kelu.mobile.videoon", u"");
  EXPECT_EQ(mgr_.IsVideoOn(), 1);

  // Bit 19 of the account's option word turns the setting on without a stored value. Trying to
  // switch it off then still returns 1, but nothing is written.
  host_.profile.optionWord1 = int64_t{1} << 19;
  EXPECT_EQ(mgr_.IsAlwaysUsePMI(), 1);
  EXPECT_EQ(mgr_.SetAlwaysUsePMI(0), 1);
  EXPECT_FALSE(host_.doubles.propData.Has(u"KeluChat", u"com.kelu.alwaysusepmi.support"));

  RecordingListener listener;
  mgr_.Init(&listener, nullptr, nullptr);
  // The stored bit means "off", so switching sync off writes "1". The busy test above relies on
  // the same meaning when it sets 1.
  EXPECT_EQ(mgr_.SetSyncOutlookFreeBusy(0), 1);
  EXPECT_EQ(mgr_.IsSyncOutlookFreeBusy(), 0);
  EXPECT_EQ(Hux::Utf16ToUtf8(host_.doubles.propData.Get(u"KeluChat", u"com.kelu.pt.settings.general.ex").view()), "1");
  EXPECT_EQ(mgr_.SetSyncOutlookFreeBusy(1), 1);
  EXPECT_EQ(mgr_.IsSyncOutlookFreeBusy(), 1);
}

}  // namespace

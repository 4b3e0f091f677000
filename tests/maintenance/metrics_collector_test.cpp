/*
 * Takes a MetricsCacheCollector through login, counting, day change and upload, with an in-memory
 * account store, a fake web service and a fake clock. Counts gather in a live cache that is saved
 * to the store's current text. Logout or UTC midnight moves the day to the pending text and
 * empties the current one. UploadIfDue sends once the days span 24 hours, and the pending text is
 * kept until a result with the matching request id reports success.
 */
#include "maintenance/metrics_cache_collector.h"

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "fake_web_service.h"
#include "hux/string_convert.h"
#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_formatter.h"
#include "maintenance/metrics_upload_scheduler.h"

namespace {

using Hux::TimeDelta;
using M = MetricsCounter;
constexpr int kSendBatch = 3;

// Value A holds the pending days and value D the current day. The texts are plain members, so a
// test can preload or inspect them without going through the collector.
struct MemoryMetricsStore : IMetricsAccountStore {
  Hux::CStringW pending, current, jid = u"me@x";
  int ReadAccountValueA(Hux::CStringW& out) override {
    out = pending;
    return 1;
  }
  int WriteAccountValueA(const Hux::CStringW& text) override {
    pending = text;
    return 1;
  }
  int ReadAccountValueD(Hux::CStringW& out) override {
    out = current;
    return 1;
  }
  int WriteAccountValueD(const Hux::CStringW& text) override {
    current = text;
    return 1;
  }
  // An empty jid stands for "no account" and makes the call fail.
  bool GetMyJid(Hux::CStringW& out) override {
    out = jid;
    return !jid.IsEmpty();
  }
};

Hux::Time Utc(int day, int hour, int minute) {
  Hux::Time::Exploded e;
  e.year = 2026;
  e.month = 3;
  e.day_of_month = day;
  e.hour = hour;
  e.minute = minute;
  return Hux::Time::FromUTCExploded(e);
}

class MetricsCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override { collector_.Init(&store_, &ws_); }
  int Sends() const { return ws_.CountCalls(hux_test::kWsMaintenance, kSendBatch); }

  hux_test::ScopedFakeClock clock_;
  // Set before the collector's live day starts.
  bool clockSet_ = (clock_.SetNow(Utc(1, 9, 0)), true);
  hux_test::FakeWebService ws_;
  MemoryMetricsStore store_;
  // Declared last, so it is destroyed before the store and web service passed to Init.
  MetricsCacheCollector collector_;
};

TEST_F(MetricsCollectorTest, CountsMessagesByTypeDirectionGroupAndE2e) {
  collector_.OnLogin();
  // The id is a plain character so no string is built inside the table (GCC 12 misreads that at -O2).
  struct Case {
    char16_t id;
    int contentType, state;
    bool e2e, group;
    uint64_t extensionItems;
    std::vector<std::pair<M, uint64_t>> adds;
  };
  // State 2 counts as sent, 0 and 5 as received. Types 1, 2, 3 and 10 add an image, voice, video
  // or file count; the extension items of the first row go to the emoji counter as they are, 3 for
  // 3. The group message of type 7 adds to the group counter alone.
  const std::vector<Case> cases = {
      {u'1', 0, 2, true, true, 3, {{M::kImSent, 1}, {M::kE2eImSent, 1}, {M::kGroupImSent, 1}, {M::kEmojiSent, 3}}},
      {u'2', 7, 0, false, true, 0, {{M::kGroupImRcvd, 1}}},
      {u'3', 1, 0, false, false, 0, {{M::kImRcvd, 1}, {M::kImgRcvd, 1}}},
      {u'4', 10, 2, false, false, 0, {{M::kImSent, 1}, {M::kFileSent, 1}}},
      {u'5', 2, 5, false, false, 0, {{M::kImRcvd, 1}, {M::kVoiceRcvd, 1}}},
      {u'6', 3, 2, true, false, 0, {{M::kImSent, 1}, {M::kVideoSent, 1}, {M::kE2eImSent, 1}}},
      {u'6', 3, 2, true, false, 0, {}},  // the server updating a stored message counts nothing more
  };
  for (const auto& k : cases) {
    uint64_t before[kMetricsCounterCount];
    // All counters are compared, not just the expected ones, so a message counted in the wrong
    // place fails too.
    for (int i = 0; i < kMetricsCounterCount; ++i) before[i] = collector_.LiveCache().Get(static_cast<M>(i));
    // Emptied so that text found afterwards must come from this message.
    store_.current.Empty();
    MetricsMessageFacts m;
    m.messageId = Hux::CStringW(std::u16string(1, k.id));
    m.contentType = k.contentType;
    m.state = k.state;
    m.e2e = k.e2e;
    m.group = k.group;
    m.extensionItems = k.extensionItems;
    collector_.CountMessage(&m);
    for (int i = 0; i < kMetricsCounterCount; ++i) {
      uint64_t expected = before[i];
      for (auto [c, n] : k.adds)
        if (static_cast<int>(c) == i) expected += n;
      EXPECT_EQ(collector_.LiveCache().Get(static_cast<M>(i)), expected)
          << Hux::ToUtf8String(m.messageId) << " " << MetricsCounterName(static_cast<M>(i));
    }
    if (!k.adds.empty()) {
      EXPECT_FALSE(store_.current.IsEmpty()) << "the current day is saved";
    }
  }
}

TEST_F(MetricsCollectorTest, ReconnectRestoresTheStoredDayOnce) {
  MetricsCache stored;
  stored.Add(M::kImRcvd, 5);
  MetricsCacheFormatter(&stored).Format(store_.current, u"me@x", u"win");
  collector_.OnLogin();
  // Restoring again would give 10 received messages, and counting the reconnect would give 2
  // logins.
  collector_.OnLogin();  // chat reconnect
  EXPECT_EQ(collector_.LiveCache().Get(M::kImRcvd), 5u);
  EXPECT_EQ(collector_.LiveCache().GetLogin(), 1u);
  // Logout closes the day, so the next login starts from zero and counts as a first one.
  collector_.OnLogout();
  EXPECT_TRUE(store_.current.IsEmpty());
  EXPECT_FALSE(store_.pending.IsEmpty()) << "the day waits for upload";
  collector_.OnLogin();
  EXPECT_EQ(collector_.LiveCache().GetLogin(), 1u) << "a new sign-in after the day was closed";
}

TEST_F(MetricsCollectorTest, DayRollsOverAtUtcMidnight) {
  clock_.SetNow(Utc(1, 23, 58));
  collector_.OnLogin();
  collector_.AddCallCounts({1, 0});
  clock_.Advance(TimeDelta::FromMinutes(1));
  // It is 23:59 on the same UTC day, so nothing moves yet.
  collector_.RollOverIfDayChanged();
  EXPECT_TRUE(store_.pending.IsEmpty());
  clock_.Advance(TimeDelta::FromMinutes(1));  // 00:00 UTC
  collector_.RollOverIfDayChanged();
  EXPECT_FALSE(store_.pending.IsEmpty());
  EXPECT_TRUE(store_.current.IsEmpty());
  EXPECT_EQ(collector_.LiveCache().Get(M::kCallSent), 0u);
  // The new live day starts at the moment of the rollover, with the sent call left behind in the
  // pending day.
  EXPECT_EQ(collector_.LiveCache().GetStartTime(), Utc(2, 0, 0));
}

TEST_F(MetricsCollectorTest, UploadsOnceTheDaysSpanADayAndClearsOnSuccess) {
  collector_.OnLogin();
  clock_.Advance(TimeDelta::FromMinutes(30));
  // A return of 1 does not mean that something was sent: after 30 minutes nothing is due.
  EXPECT_EQ(collector_.UploadIfDue(), 1);
  EXPECT_EQ(Sends(), 0);

  // 25 h 30 min since the start, past the 24 h the days must span.
  clock_.Advance(TimeDelta::FromHours(25));
  EXPECT_EQ(collector_.UploadIfDue(), 1);
  ASSERT_EQ(Sends(), 1);
  ASSERT_EQ(ws_.sent_metrics().size(), 1u);
  ASSERT_EQ(ws_.sent_metrics()[0].size(), 1u) << "the live day alone";
  EXPECT_EQ(ws_.sent_metrics()[0][0].at("login"), "1");
  EXPECT_EQ(ws_.sent_metrics()[0][0].at("jid"), "me@x");
  EXPECT_EQ(ws_.live_metrics_batches(), 0) << "the batch goes back to the web service";
  EXPECT_EQ(collector_.UploadIfDue(), 1);
  EXPECT_EQ(Sends(), 1) << "nothing while the upload is in flight";

  // A result for a foreign request is ignored even though it reports success, so the sent days
  // stay stored.
  collector_.OnUploadResult(u"other", 0);
  EXPECT_FALSE(store_.pending.IsEmpty());
  collector_.OnUploadResult(Hux::FromUtf8(ws_.last_request_id()), 0);
  EXPECT_TRUE(store_.pending.IsEmpty());
  EXPECT_EQ(collector_.Scheduler().InFlight(), 0);
}

TEST_F(MetricsCollectorTest, RefusedSendWaitsADay) {
  collector_.OnLogin();
  // The fake now answers the send with 0, a refusal; the call is still counted by Sends.
  ws_.SetAnswer(hux_test::kWsMaintenance, kSendBatch, 0);
  clock_.Advance(TimeDelta::FromHours(25));
  EXPECT_EQ(collector_.UploadIfDue(), 0);
  EXPECT_EQ(collector_.Scheduler().FailureCount(), 1u);
  ws_.SetAnswer(hux_test::kWsMaintenance, kSendBatch, 1);
  // One minute short of a day after the refusal, so the total stays at 1; the next minute
  // completes 1440 and the send is repeated.
  clock_.Advance(TimeDelta::FromMinutes(1439));
  collector_.UploadIfDue();
  EXPECT_EQ(Sends(), 1);
  clock_.Advance(TimeDelta::FromMinutes(1));
  collector_.UploadIfDue();
  EXPECT_EQ(Sends(), 2);
}

TEST_F(MetricsCollectorTest, PendingDocumentOfAnotherAccountIsReplaced) {
  MetricsCache other;
  // The formatter refuses to append to another account's document, so closing the day must start a
  // new document or the day would be lost.
  MetricsCacheFormatter(&other).Format(store_.pending, u"someone@x", u"win");
  collector_.OnLogin();
  collector_.OnLogout();
  // Find returns -1 when the text does not occur.
  EXPECT_EQ(store_.pending.Find(u"someone@x"), -1);
  EXPECT_GE(store_.pending.Find(u"me@x"), 0);
}

}  // namespace

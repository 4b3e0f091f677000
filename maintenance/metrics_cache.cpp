/*
 * Keeps an account's usage counters in three blocks together with the time window they cover. Add
 * and Get turn the overall counter number into a block and an index within it. Add also moves the
 * end of the window, which both day tests read.
 */
#include "maintenance/metrics_cache.h"

namespace {

// Looked up by enum value, so the order must match MetricsCounter exactly.
constexpr const char* kCounterNames[kMetricsCounterCount] = {
    "im_sent",   "im_rcvd",    "emoji_sent", "emoji_rcvd",    "file_sent",     "file_rcvd",   "img_sent",
    "img_rcvd",  "voice_sent", "voice_rcvd", "video_sent",    "video_rcvd",    "group_im_sent", "group_im_rcvd",
    "e2e_im_sent", "e2e_im_rcvd", "login",   "logout",        "call_sent",     "call_rcvd"};

constexpr int kFirstAppCounter = static_cast<int>(MetricsCounter::kLogin);
constexpr int kFirstConfCounter = static_cast<int>(MetricsCounter::kCallSent);
constexpr int64_t kDayMinutes = 1440;

}  // namespace

const char* MetricsCounterName(MetricsCounter counter) {
  int i = static_cast<int>(counter);
  return i >= 0 && i < kMetricsCounterCount ? kCounterNames[i] : "";
}

MetricsCache::MetricsCache()
    : im_(std::make_unique<IMMetricsCacheImp>()),
      app_(std::make_unique<AppMetricsCacheImp>()),
      conf_(std::make_unique<ConfMetricsCacheImp>()),
      start_(Hux::Time::MM_Now()),
      end_(start_) {}

MetricsCache::~MetricsCache() = default;

// kCallRcvd is 19 and the call block starts at 18, so it lands at index 1 there. A number outside
// the enum is ignored by the block, but the end time still moves.
void MetricsCache::Add(MetricsCounter counter, uint64_t amount) {
  int i = static_cast<int>(counter);
  if (i < kFirstAppCounter) {
    if (im_) im_->Add(i, amount);
  } else if (i < kFirstConfCounter) {
    if (app_) app_->Add(i - kFirstAppCounter, amount);
  } else if (conf_) {
    conf_->Add(i - kFirstConfCounter, amount);
  }
  MarkEndNow();
}

uint64_t MetricsCache::Get(MetricsCounter counter) const {
  int i = static_cast<int>(counter);
  if (i < kFirstAppCounter) return im_ ? im_->Get(i) : 0;
  if (i < kFirstConfCounter) return app_ ? app_->Get(i - kFirstAppCounter) : 0;
  return conf_ ? conf_->Get(i - kFirstConfCounter) : 0;
}

// Reads the stored end, not the clock: without Add or MarkEndNow the answer stays the same.
bool MetricsCache::IsDayOver() const { return end_ >= start_ && (end_ - start_).InMinutes() >= kDayMinutes; }

void MetricsCache::Reset() {
  if (im_) im_->Reset();
  if (app_) app_->Reset();
  if (conf_) conf_->Reset();
  start_ = Hux::Time::MM_Now();
  end_ = start_;
}

void MetricsCache::MarkEndNow() { end_ = Hux::Time::MM_Now(); }

// Unlike IsDayOver this needs no full day: an end at 23:59 UTC has changed by 00:01.
bool MetricsCache::HasDayChangedUtc() const {
  Hux::Time::Exploded now, end;
  Hux::Time::MM_Now().UTCExplode(&now);
  end_.UTCExplode(&end);
  return now.month != end.month || now.day_of_month != end.day_of_month;
}

bool MetricsCacheStartLess(const MetricsCache* a, const MetricsCache* b) {
  // Two missing caches compare as equal, which a sort needs from its ordering.
  if (!a || !b) return !a && b;
  return a->GetStartTime() < b->GetStartTime();
}

#pragma once
// One account's usage counters for one day, with the window they cover.
// As built: the three counter objects keep their counters in an array indexed by MetricsCounter and are
// reached through indexed Add/Get; the named operations of MetricsCache forward to them.

#include <array>
#include <cstdint>
#include <memory>

#include "hux/cstring.h"
#include "hux/time.h"

// The twenty counters in their fixed order.
enum class MetricsCounter : int {
  kImSent,
  kImRcvd,
  kEmojiSent,
  kEmojiRcvd,
  kFileSent,
  kFileRcvd,
  kImgSent,
  kImgRcvd,
  kVoiceSent,
  kVoiceRcvd,
  kVideoSent,
  kVideoRcvd,
  kGroupImSent,
  kGroupImRcvd,
  kE2eImSent,
  kE2eImRcvd,
  kLogin,
  kLogout,
  kCallSent,
  kCallRcvd,
};
inline constexpr int kMetricsCounterCount = 20;

// The counter's name in documents ("im_sent", ...).
const char* MetricsCounterName(MetricsCounter counter);

// A block of counters, indexed from 0 within the block.
class MetricsCounterBlock {
 public:
  virtual ~MetricsCounterBlock() = default;
  virtual void Add(int index, uint64_t amount) = 0;
  virtual uint64_t Get(int index) const = 0;
  virtual void Reset() = 0;
};
// Counters 1 to 16 (messages), 17 and 18 (sign-in, sign-out), 19 and 20 (calls).
class IMMetricsCache : public MetricsCounterBlock {};
class AppMetricsCache : public MetricsCounterBlock {};
class ConfMetricsCache : public MetricsCounterBlock {};

template <class Interface, int N>
class CounterBlock : public Interface {
 public:
  void Add(int index, uint64_t amount) override {
    if (index >= 0 && index < N) counters_[static_cast<size_t>(index)] += amount;
  }
  uint64_t Get(int index) const override {
    return index >= 0 && index < N ? counters_[static_cast<size_t>(index)] : 0;
  }
  void Reset() override { counters_.fill(0); }

 private:
  std::array<uint64_t, N> counters_{};
};
using IMMetricsCacheImp = CounterBlock<IMMetricsCache, 16>;
using AppMetricsCacheImp = CounterBlock<AppMetricsCache, 2>;
using ConfMetricsCacheImp = CounterBlock<ConfMetricsCache, 2>;

class MetricsCache {
 public:
  // Both times start at the adjusted now; the current-cache flag starts at 1.
  MetricsCache();
  virtual ~MetricsCache();
  MetricsCache(const MetricsCache&) = delete;
  MetricsCache& operator=(const MetricsCache&) = delete;

  // Adds to the counter and moves the end time to the adjusted now.
  void Add(MetricsCounter counter, uint64_t amount);
  uint64_t Get(MetricsCounter counter) const;

  void AddImSent(uint64_t n) { Add(MetricsCounter::kImSent, n); }
  void AddImRcvd(uint64_t n) { Add(MetricsCounter::kImRcvd, n); }
  void AddLogin(uint64_t n) { Add(MetricsCounter::kLogin, n); }
  void AddLogout(uint64_t n) { Add(MetricsCounter::kLogout, n); }
  void AddCallSent(uint64_t n) { Add(MetricsCounter::kCallSent, n); }
  void AddCallRcvd(uint64_t n) { Add(MetricsCounter::kCallRcvd, n); }
  uint64_t GetLogin() const { return Get(MetricsCounter::kLogin); }
  uint64_t GetLogout() const { return Get(MetricsCounter::kLogout); }

  // True when the end is not before the start and they lie 1440 whole minutes or more apart.
  virtual bool IsDayOver() const;
  // Counters to 0 and a new window from the adjusted now; identity and flag stay.
  virtual void Reset();

  Hux::Time GetStartTime() const { return start_; }
  void SetStartTime(Hux::Time t) { start_ = t; }
  Hux::Time GetEndTime() const { return end_; }
  void SetEndTime(Hux::Time t) { end_ = t; }
  void MarkEndNow();
  const Hux::CStringW& GetJid() const { return jid_; }
  void SetJid(const Hux::CStringW& jid) { jid_ = jid; }
  const Hux::CStringW& GetOsInfo() const { return osInfo_; }
  void SetOsInfo(const Hux::CStringW& os) { osInfo_ = os; }
  int GetCurrentFlag() const { return currentFlag_; }
  void SetCurrentFlag(int flag) { currentFlag_ = flag; }
  // True when the UTC month or day of the adjusted now differs from the end time's.
  bool HasDayChangedUtc() const;

 private:
  std::unique_ptr<IMMetricsCache> im_;
  std::unique_ptr<AppMetricsCache> app_;
  std::unique_ptr<ConfMetricsCache> conf_;
  Hux::Time start_;
  Hux::Time end_;
  Hux::CStringW jid_;
  Hux::CStringW osInfo_;
  int currentFlag_ = 1;
};

// The order of every sort of caches: a missing cache first, then by start time.
bool MetricsCacheStartLess(const MetricsCache* a, const MetricsCache* b);

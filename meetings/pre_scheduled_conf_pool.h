#pragma once
// Meeting items of pre-scheduled meetings kept ready for instant starts.

#include <vector>

#include "hux/cstring.h"

class MeetingItem;

// What the pool asks of its owner.
class IFNPreScheduleConfPoolSink {
 public:
  virtual void Op0() = 0;  // 0
  // Non-zero when a request for count items went out.
  virtual int RequestPreScheduledConfs(Hux::CStringW& outRequestId, int count) = 0;  // 1
  // Takes the item back.
  virtual void ReleasePoolMeetingItem(MeetingItem* item) = 0;  // 2

 protected:
  ~IFNPreScheduleConfPoolSink() = default;
};

class CPreScheduledConfPool {
 public:
  explicit CPreScheduledConfPool(int size) : size_(size) {}
  ~CPreScheduledConfPool() = default;
  CPreScheduledConfPool(const CPreScheduledConfPool&) = delete;
  CPreScheduledConfPool& operator=(const CPreScheduledConfPool&) = delete;

  // Not owned; the pool does nothing while it is null.
  void SetSink(IFNPreScheduleConfPoolSink* sink) { sink_ = sink; }
  // Asks for the items missing to its size, one request at a time.
  void Tick();
  // Every held item goes back through the sink.
  void Clear();
  void ReleaseItem(MeetingItem* item);
  int GetSize() const { return size_; }
  size_t GetHeldCount() const { return ready_.size() + reserved_.size(); }

 private:
  int size_;
  IFNPreScheduleConfPoolSink* sink_ = nullptr;
  // Items ready for a start, and items handed to a start but not yet given back.
  std::vector<MeetingItem*> ready_;
  std::vector<MeetingItem*> reserved_;
  Hux::CStringW requestId_;
};

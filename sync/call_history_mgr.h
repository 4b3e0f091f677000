#pragma once
// What the user interface and the messenger see of the user's call history. Results: 1 success, 0
// failure, unless said otherwise.

#include <cstdint>
#include <vector>

#include "sync/call_history_record.h"

namespace ns_kelu_messager {

class CallHistoryMgr {
 public:
  // The user interface's listener; stored only.
  class Sink {
   public:
    virtual ~Sink() = default;
  };

  virtual ~CallHistoryMgr() = default;                                                 // 0
  virtual void SetSink(Sink* sink) = 0;                                                // 1
  // Leaves `out` as it was when there is no history source.
  virtual int GetAllCalls(std::vector<CallHistoryRecord>& out) = 0;                    // 2
  virtual int FindCall(const Hux::CStringW& callId, CallHistoryRecord& out) = 0;       // 3
  virtual int DeleteAllCalls() = 0;                                                    // 4
  virtual int DeleteCall(const Hux::CStringW& callId) = 0;                             // 5
  // Kinds 1 and 2 without a call id receive a new one in the caller's record.
  virtual int AddCall(CallHistoryRecord& record) = 0;                                  // 6
  virtual int AddCalls(std::vector<CallHistoryRecord>& records) = 0;                   // 7
  virtual int UpdateCall(const CallHistoryRecord& record) = 0;                         // 8
  virtual int UpdateCalls(const std::vector<CallHistoryRecord>& records) = 0;          // 9
  // Appends the missed calls (type 1, status 1) after what `out` holds.
  virtual int GetMissedCalls(std::vector<CallHistoryRecord>& out) = 0;                 // 10
  virtual int64_t CountMissedCalls() = 0;                                              // 11
  // Status 4 for every missed call.
  virtual int MarkMissedCallsSeen() = 0;                                               // 12
};

}  // namespace ns_kelu_messager

/*
 * Declares the abstract interface for logging events and flow steps. Every method returns void and
 * takes its texts by const reference, so a caller gets neither a result nor an error code back.
 */
#pragma once
// The monitor logger, switched off in this edition: no operation records, stores or sends anything, and
// none answers a value.

#include "hux/cstring.h"

// All operations are pure virtual, so a concrete logger has to override all 18 before it can be
// created. The trailing numbers follow the declaration order; separately built callers and
// implementers must agree on it, since virtual calls commonly go by position.
class IPTMonitorLogger {
 public:
  virtual void LogMonitorEvent0(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 0
  virtual void LogMonitorEvent1(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 1
  virtual void LogMonitorEvent2(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 2
  virtual void LogMonitorEvent3(const Hux::CStringW& event, const Hux::CStringW& detail, int value) = 0;  // 3
  virtual void LogMonitorEvent4(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 4
  virtual void LogMonitorEvent5(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 5
  virtual void LogMonitorEvent6(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 6
  virtual void LogMonitorEvent7(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 7
  virtual void LogMonitorEvent8(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 8
  virtual void LogMonitorEvent9(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;   // 9
  virtual void LogMonitorEvent10(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;  // 10
  virtual void LogMonitorEvent11(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;  // 11
  virtual void LogMonitorEvent12(const Hux::CStringW& event, const Hux::CStringW& detail) = 0;  // 12
  virtual void LogMonitorEvent13(const Hux::CStringW& event, const Hux::CStringW& detail,
                                 const Hux::CStringW& extra) = 0;  // 13
  // A step of the local-share flow: step name, result, reason, detail.
  virtual void TrackStep(const Hux::CStringW& step, const Hux::CStringW& result, const Hux::CStringW& reason,
                         const Hux::CStringW& detail) = 0;  // 14
  // These three take nothing and return nothing, but they hold places 15 to 17 in the order and
  // still need an override.
  virtual void MonitorStub15() = 0;                          // 15
  virtual void MonitorStub16() = 0;                          // 16
  virtual void MonitorStub17() = 0;                          // 17

 protected:
  // Protected and non-virtual: deleting through an IPTMonitorLogger pointer from outside does not
  // compile, so the owner must destroy the concrete type.
  ~IPTMonitorLogger() = default;
};

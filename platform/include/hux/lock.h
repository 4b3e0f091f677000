#pragma once
// A re-entrant lock (a thread may take it again while holding it) and its scope lock.

#include <mutex>

#include "hux/export.h"

namespace Hux {

class HUX_API CCritical {
 public:
  CCritical() = default;
  CCritical(const CCritical&) = delete;
  CCritical& operator=(const CCritical&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

class CCriticalLock {
 public:
  explicit CCriticalLock(CCritical& critical) : critical_(critical) { critical_.Lock(); }
  ~CCriticalLock() { critical_.Unlock(); }
  CCriticalLock(const CCriticalLock&) = delete;
  CCriticalLock& operator=(const CCriticalLock&) = delete;

 private:
  CCritical& critical_;
};

}  // namespace Hux

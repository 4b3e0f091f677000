#pragma once
// A 32-bit integer shared between threads; used as a flag or a re-entry guard.

#include <atomic>
#include <cstdint>

namespace Hux {

class CAtomicInt {
 public:
  explicit CAtomicInt(int32_t value = 0) : value_(value) {}
  CAtomicInt(const CAtomicInt&) = delete;
  CAtomicInt& operator=(const CAtomicInt&) = delete;

  int32_t Get() const { return value_.load(); }
  void Set(int32_t value) { value_.store(value); }
  // Stores the value and returns the previous one.
  int32_t Exchange(int32_t value) { return value_.exchange(value); }
  // Stores desired only when the value equals expected; returns the value found.
  int32_t CompareExchange(int32_t expected, int32_t desired) {
    value_.compare_exchange_strong(expected, desired);
    return expected;
  }
  // Return the new value.
  int32_t Increment() { return value_.fetch_add(1) + 1; }
  int32_t Decrement() { return value_.fetch_sub(1) - 1; }
  int32_t Add(int32_t n) { return value_.fetch_add(n) + n; }

  operator int32_t() const { return Get(); }  // NOLINT: read like a plain int
  CAtomicInt& operator=(int32_t value) {
    Set(value);
    return *this;
  }

 private:
  std::atomic<int32_t> value_;
};

}  // namespace Hux

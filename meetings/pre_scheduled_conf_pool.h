#pragma once
// Meeting items of pre-scheduled meetings kept ready for instant starts.

class CPreScheduledConfPool {
 public:
  explicit CPreScheduledConfPool(int size) : size_(size) {}

 private:
  int size_;
};

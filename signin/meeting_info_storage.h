#pragma once
// Values about the running meeting that the partner edition's meeting process may ask for by key.

#include <map>

#include "hux/cstring.h"

class IMeetingInfoStorage {
 public:
  virtual int Lookup(const Hux::CStringW& key, Hux::CStringW& value) = 0;

 protected:
  ~IMeetingInfoStorage() = default;
};

class MeetingInfoStorage final : public IMeetingInfoStorage {
 public:
  // 1 with the value when the key is held, else 0.
  int Lookup(const Hux::CStringW& key, Hux::CStringW& value) override;
  void Set(const Hux::CStringW& key, const Hux::CStringW& value) { values_[key] = value; }
  void Clear() { values_.clear(); }

 private:
  std::map<Hux::CStringW, Hux::CStringW> values_;
};

// The process's one storage, made on first use.
MeetingInfoStorage& GetMeetingInfoStorage();

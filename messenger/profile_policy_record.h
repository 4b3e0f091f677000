#pragma once
// The account's policy record from the login profile; the messenger keeps it for the GIF service settings.

#include <cstdint>

#include "hux/cstring.h"

struct OptionalInt {
  int32_t present = 0;
  int32_t value = 0;
};

struct OptionalNarrowString {
  void Assign(const OptionalNarrowString& other) { *this = other; }
  uint8_t present = 0;
  Hux::CStringA text;
};

struct PolicySubRecord {
  void Assign(const PolicySubRecord& other) {
    first = other.first;
    second = other.second;
    for (int i = 0; i < 3; ++i) texts[i].Assign(other.texts[i]);
  }
  OptionalInt first;
  OptionalInt second;
  OptionalNarrowString texts[3];
};

struct ProfilePolicyRecord {
  void Assign(const ProfilePolicyRecord& other) {
    present = other.present;
    sub.Assign(other.sub);
  }
  int32_t present = 0;
  PolicySubRecord sub;
};

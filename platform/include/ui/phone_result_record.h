#pragma once
// A phone-number registration, handed to the UI with its result (UI phone result, kind 0).

#include <cstdint>

#include "hux/cstring.h"

struct PhoneRegistrationRecord {
  int32_t state = 0;
  Hux::CStringW countryCode;
  Hux::CStringW phoneNumber;
};

#pragma once
// What the UI asks of a partner sign-in (partner API operation 25).

#include "hux/cstring.h"

struct PartnerLoginRequest {
  static constexpr int kDevice = 0;
  static constexpr int kUser = 1;  // with the authorisation code from the partner's web sign-in
  static constexpr int kAuto = 2;

  int kind = kDevice;
  Hux::CStringW text;
};

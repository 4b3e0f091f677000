#pragma once
// The start options of a meeting started with values.

#include <cstdint>

#include "hux/cstring.h"

struct MeetingStartOptions {
  Hux::CStringW text;
  int64_t meetingNumber = 0;
  Hux::CStringW password;
  int flagA = 0;
  int flagB = 0;
  Hux::CStringW launchText;
  int launchValue = 0;
  Hux::CStringW secondLaunchText;
};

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

// The partner edition's start: the stock options, and a flag that marks the launch as the partner's own (option
// bit 0x1 of the meeting item).
struct PartnerMeetingStartOptions : MeetingStartOptions {
  int partnerFlag = 0;
};

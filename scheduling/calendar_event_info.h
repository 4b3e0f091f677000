#pragma once
// One room-calendar event as the meeting manager hands it to the user interface.

#include <cstdint>

#include "hux/cstring.h"

struct CalendarEvent {
  Hux::CStringW eventId;
  Hux::CStringW extraText;  // always empty here
  int64_t meetingNumber = 0;
  Hux::CStringW subject;
  Hux::CStringW detail1, detail2, detail3, detail4;
  int32_t value = 0;
  int64_t kind = 0;  // 2 instant meeting, 1 scheduled by this product, 0 other
};
using CalendarEventInfo = CalendarEvent;

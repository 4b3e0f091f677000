#pragma once
// The iCalendar text of one meeting, as calendar programs (typically Outlook) import it.

#include <cstdint>

#include "hux/cstring.h"

struct IcsMeeting {
  int64_t now = 0;    // seconds since 1970
  int64_t start = 0;  // seconds since 1970
  int64_t end = 0;
  Hux::CStringW description;
  Hux::CStringW location;  // the join URL
  Hux::CStringW topic;
  Hux::CStringW uid;
  int outlookMajorVersion = 0;  // 0 when Outlook is not installed
  bool hasProfile = false;
  Hux::CStringW email;
};

// A property line: escaped (backslash doubled, line ends as \n, ',' and ';' behind a backslash), folded at 72
// characters with CR LF and a space, ended with LF.
Hux::CStringW IcsPropertyLine(const Hux::CStringW& name, const Hux::CStringW& value);
Hux::CStringW BuildIcsText(const IcsMeeting& meeting);
// The first run of decimal digits in the text as a number; 0 without one.
int OutlookMajorVersionFrom(const Hux::CStringW& curVer);

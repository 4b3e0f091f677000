#pragma once
// A client action remembered across a relaunch.

#include <cstdint>

#include "hux/cstring.h"

struct ClientActionRecord {
  int type = 0;
  // Assigned by the client-action store.
  int actionId = -1;
  Hux::CStringW text1;
  Hux::CStringW text2;
  Hux::CStringW text3;
  Hux::CStringW text4;
  Hux::CStringW text5;
  // Seconds since 1970.
  int64_t time = 0;
};

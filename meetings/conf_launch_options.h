#pragma once
// Options of a meeting launch, read by the meeting-process manager.

#include "hux/cstring.h"

struct ConfLaunchOptions {
  static constexpr int kActionLocalShareJoin = 4;
  static constexpr int kActionFromInvitation = 3;

  int actionKind = 0;
  int firstLaunchValue = 0;
  int secondLaunchValue = 0;
  Hux::CStringW text;
  Hux::CStringW meetingId;
  int value = 0;
  Hux::CStringW secondText;
};

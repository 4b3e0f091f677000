#pragma once
// Records the application hands the user interface with meeting-process events; valid during the call only.

#include <cstdint>

#include "hux/cstring.h"

// UI sink operation 11, kind 0: the meeting process asks to invite chat contacts.
struct ConfInviteRecord {
  Hux::CStringW meetingId;
  int64_t meetingNumber = 0;
  int tabOrder = 0;
};

// Kind 9: the meeting process asks whether to leave; the text is the meeting's join link.
struct ConfLeaveRecord {
  Hux::CStringW reason;
  int leave = 0;
  int errCode = 0;
  Hux::CStringW text;
};

// Kind 11: a key/value update that nothing in the module handles.
struct ConfKeyValueRecord {
  Hux::CStringW key;
  Hux::CStringW value;
};

// UI event 31: a meeting process refused its launch parameters.
struct ConfLaunchErrorRecord {
  int value = 0;
  int errorCode = 0;
};

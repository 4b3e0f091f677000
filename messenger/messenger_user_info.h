#pragma once
// The signed-in user's record that the application hands to the messenger after a login.

#include <vector>

#include "hux/cstring.h"
#include "messenger/profile_policy_record.h"

struct MessengerUserInfo {
  Hux::CStringW jid;
  Hux::CStringW name;
  Hux::CStringW secondText;
  std::vector<Hux::CStringW> rosterGroupNames;
  int e2eEnabled = 0;
  // Minutes: the end-to-end context's check interval.
  int e2eValue = 0;
  // Bit 60 of the first option word, as 2 or 0.
  int policyValue = 0;
  ProfilePolicyRecord policy;
};

#pragma once
// The signed-in user's record that the application hands to the messenger after a login.

#include <cstdint>
#include <optional>
#include <vector>

#include "hux/cstring.h"
#include "messenger/profile_policy_record.h"

// The host's optional messenger settings; each value counts only when present.
struct MessengerSettingsRecord {
  std::optional<int32_t> certLifetimeMinutes;
  std::optional<int32_t> keyRefreshMinutes;
  std::optional<Hux::CStringW> giphyService;
  std::optional<Hux::CStringW> text2;
  std::optional<Hux::CStringW> text3;
};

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
  std::optional<MessengerSettingsRecord> settings;
};

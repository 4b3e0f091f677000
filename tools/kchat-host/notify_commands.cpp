/*
 * Turns typed words into changes of the notification settings, or prints what is stored.
 * RunNotifyCommand checks the command and its word count first, then fetches the signed-in
 * account's settings manager. After that it either hands the manager to PrintSettings, which only
 * reads, or builds one setting, passes it on and prints the code that comes back. ParseClock and
 * Clock convert a time of day between text and its hour and minute fields.
 */
#include "tools/kchat-host/notify_commands.h"

#include <cstdio>
#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "sync/notification_setting_mgr_impl.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

namespace {

using namespace ns_im_notification;

// "H:MM" or "HH:MM" of a local time of day; false for anything else.
bool ParseClock(const std::string& text, HourMinute* out) {
  const size_t colon = text.find(':');
  // The colon may stand at index 1 or 2 with exactly two characters after it: "7:05" has size 4
  // and colon 1, leaving 3, while "7:5" leaves 2 and is refused.
  if (colon == std::string::npos || colon < 1 || colon > 2 || text.size() - colon != 3) return false;
  // A second colon is refused here as a non-digit. What passes has one or two digits on each side,
  // so std::stoi can neither throw nor overflow.
  for (size_t i = 0; i < text.size(); ++i)
    if (i != colon && (text[i] < '0' || text[i] > '9')) return false;
  const int hour = std::stoi(text.substr(0, colon));
  const int minute = std::stoi(text.substr(colon + 1));
  if (hour > 23 || minute > 59) return false;
  *out = {hour, minute};
  return true;
}

std::string Clock(const HourMinute& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
  return text;
}

// The module's own encoders are not exported to the host.
const char* ActionName(int action) {
  return action == kNotifyActionAllow ? "allow" : action == kNotifyActionDeny ? "deny" : "-";
}
const char* TypeName(int type) {
  switch (type) {
    case kNotifyTypeAny:
      return "any";
    case kNotifyTypeP2P:
      return "p2p";
    case kNotifyTypeHighlights:
      return "highlights";
    case kNotifyTypeP2POrHighlights:
      return "p2p_or_highlights";
    default:
      return "-";
  }
}

const char* ModeName(int mode) {
  switch (mode) {
    case kChannelModeAll:
      return "all";
    case kChannelModeMention:
      return "mentions";
    case kChannelModeOff:
      return "mute";
    default:
      return "unknown";
  }
}

void PrintSettings(NotificationSettingMgrImpl& mgr, std::ostream& out) {
  DndSchedule dnd;
  // The schedule counts as on only when the manager returns one and its off field is 0. The
  // in-period state is asked of the manager separately and printed in both cases.
  if (mgr.GetDnd(dnd, 0) && dnd.off == 0) {
    out << "host: notify-settings dnd " << Clock(dnd.from) << "-" << Clock(dnd.to);
  } else {
    out << "host: notify-settings dnd off";
  }
  out << " in-period=" << mgr.IsInDndPeriod() << std::endl;
  SnoozeSetting snooze;
  const int haveSnooze = mgr.GetSnooze(snooze, 0);
  // Without a stored snooze the duration prints as 0, whatever the struct holds.
  out << "host: notify-settings snooze " << (haveSnooze ? snooze.duration : 0) << " active=" << mgr.IsSnoozeActive()
      << std::endl;
  int dndNow = 0;
  mgr.GetDndNow(dndNow, 0);
  out << "host: notify-settings dnd-now " << dndNow << " active=" << mgr.IsDndNowActive() << std::endl;
  NotifyOverallConfig config;
  if (mgr.GetOverallConfig(config, 0)) {
    out << "host: notify-settings overall " << ActionName(config.action) << " " << TypeName(config.type) << std::endl;
  }
  out << "host: notify-settings in-call " << mgr.GetInCallOptionValue() << std::endl;
  std::vector<ChannelNotifySetting> channels;
  mgr.GetChannelSettings(channels);
  for (const ChannelNotifySetting& s : channels)
    out << "host: notify-settings channel " << ShownText(s.channel) << " " << ModeName(s.mode) << std::endl;
}

}  // namespace

bool RunNotifyCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty()) return false;
  const std::string& cmd = words[0];
  const bool channel = (cmd == "mute" || cmd == "mentions" || cmd == "all") && words.size() == 2;
  const bool known = (cmd == "dnd" && (words.size() == 3 || (words.size() == 2 && words[1] == "off"))) ||
                     (cmd == "snooze" && words.size() == 2) || channel ||
                     (cmd == "notify-settings" && words.size() == 1);
  // A known command with the wrong number of words, such as "dnd 22:00", also ends here, with
  // nothing printed.
  if (!known) return false;
  NotificationSettingMgrImpl* mgr = api ? api->GetNotificationSettingMgr() : nullptr;
  if (!mgr) {
    out << "host: " << cmd << " -> " << Word("no settings") << " (not signed in)" << std::endl;
    return true;
  }
  if (cmd == "notify-settings") {
    PrintSettings(*mgr, out);
    return true;
  }
  int result = 0;
  if (cmd == "dnd") {
    DndSchedule schedule;
    if (words.size() == 2) {
      schedule.off = 1;
    } else {
      schedule.off = 0;
      // The two times are not compared, so 22:00 to 07:00 goes to the manager as typed. A bad time
      // returns before SetDnd, which leaves the stored schedule alone.
      if (!ParseClock(words[1], &schedule.from) || !ParseClock(words[2], &schedule.to)) {
        out << "host: dnd -> " << Word("bad time") << " (HH:MM)" << std::endl;
        return true;
      }
    }
    result = mgr->SetDnd(schedule);
  } else if (cmd == "snooze") {
    int minutes = -1;
    // The upper limit is 10080 minutes, one week; 0 passes because it ends a snooze.
    if (!Hux::StringToInt(words[1].c_str(), &minutes) || minutes < 0 || minutes > 7 * 24 * 60) {
      out << "host: snooze -> " << Word("bad minutes") << std::endl;
      return true;
    }
    SnoozeSetting snooze;
    snooze.duration = minutes;
    result = mgr->SetSnooze(snooze);
  } else {
    // Only mute, mentions and all get this far, so the last choice stands for all. ModeName prints
    // the same three words for these modes.
    const int mode = cmd == "mute" ? kChannelModeOff : cmd == "mentions" ? kChannelModeMention : kChannelModeAll;
    result = mgr->SetChannelSettings({{Hux::FromUtf8(words[1]), mode}});
  }
  out << "host: " << cmd << " -> " << result << std::endl;
  return true;
}

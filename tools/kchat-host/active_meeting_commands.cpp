/*
 * Runs the host's typed meeting commands: it matches the first word and the word count, turns the
 * arguments into numbers or wide text, calls the matching method of the app API and prints the
 * outcome as one "host: ..." line. Free text is cut from the raw line rather than joined from the
 * split words, so its inner spacing survives. Nothing is kept between calls; what lasts lives
 * behind the API.
 */
#include "tools/kchat-host/active_meeting_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

// The line after its first `count` words.
std::string Rest(const std::string& line, size_t count) {
  size_t at = 0;
  // Each round skips blanks, then one word. For "callout 123  Ann Lee" and a count of 2, at goes
  // 7, then 11, and the text from 13 on, "Ann Lee", is returned. A line that ends with its last
  // counted word gives an empty string.
  for (size_t i = 0; i < count; ++i) {
    at = line.find_first_not_of(' ', at);
    at = at == std::string::npos ? at : line.find(' ', at);
    if (at == std::string::npos) return {};
  }
  at = line.find_first_not_of(' ', at);
  return at == std::string::npos ? std::string() : line.substr(at);
}

std::string Text(const Hux::CStringW& text) { return ShownText(text); }

}  // namespace

// True means the line was dealt with, even if only a usage line was printed for a bad number;
// false leaves it to the caller. words must not be empty, and line must be the text they were
// split from.
bool RunMeetingFacadeCommand(IQVPTAppAPI& api, const std::vector<std::string>& words, const std::string& line,
                             std::ostream& out) {
  const std::string& cmd = words[0];
  if (cmd == "meetinginfo" && words.size() == 1) {
    Hux::CStringW first, second, third;
    int value = 0;
    int64_t number = 0;
    // The texts and the number are printed whatever the result; value is fetched but not shown.
    const int result = api.GetActiveMeetingInfo(first, second, value, number, third);
    out << "host: meetinginfo -> " << result << " number " << number << " texts [" << Text(first) << "] ["
        << Text(second) << "] [" << Text(third) << "]" << std::endl;
  } else if (cmd == "meetinglog" && words.size() >= 2) {
    out << "host: meetinglog -> " << api.AddMeetingLogLine(Hux::FromUtf8(Rest(line, 1)), 0, 0) << std::endl;
  } else if (cmd == "meetingpage" && words.size() == 3) {
    int page = 0;
    if (!Hux::StringToInt(words[2], &page)) {
      out << UsageLine(cmd) << std::endl;
      return true;
    }
    out << "host: meetingpage -> " << api.OpenMeetingPage(Hux::FromUtf8(words[1]), page) << std::endl;
  } else if (cmd == "leaveaction" && words.size() == 2) {
    int choice = 0;
    if (!Hux::StringToInt(words[1], &choice)) {
      out << UsageLine(cmd) << std::endl;
      return true;
    }
    api.SetLeaveAction(choice);
    // The 1 is fixed text, as no result is taken from SetLeaveAction.
    out << "host: leaveaction " << choice << " -> 1" << std::endl;
  } else if (cmd == "callout" && words.size() >= 3) {
    out << "host: callout -> " << api.StartCallOut(Hux::FromUtf8(words[1]), Hux::FromUtf8(Rest(line, 2)), 0, 0)
        << std::endl;
  } else if (cmd == "endcallout" && words.size() == 1) {
    out << "host: endcallout -> " << api.EndCallOut() << std::endl;
  } else if (cmd == "screenname") {
    // Without a name the command only shows the current one; with one, the name printed is read
    // back from the API, not echoed.
    if (words.size() >= 2) api.SetDeviceScreenName(Hux::FromUtf8(Rest(line, 1)));
    Hux::CStringW name;
    out << "host: screenname [" << Text(api.GetDeviceScreenName(name)) << "]" << std::endl;
  } else if (cmd == "confstatus" && words.size() == 2) {
    int status = 0;
    if (!Hux::StringToInt(words[1], &status) || status < 0) {
      out << UsageLine(cmd) << std::endl;
      return true;
    }
    out << "host: confstatus -> " << api.CallActiveConfOp3(Hux::CStringW(), 0, status) << std::endl;
  } else if (cmd == "invite" && words.size() >= 2) {
    IQVPTAppAPI::StringList jids;
    for (size_t i = 1; i < words.size(); ++i) jids.push_back(Hux::FromUtf8(words[i]));
    // The running meeting's number, id and password; each contact's send result follows as
    // ui.OnNotificationEvent.
    const int result = api.SendMeetingInvitationByIM(jids, {}, Hux::CStringW(), 0, Hux::CStringW(), Hux::CStringW());
    out << "host: invite -> " << CodeResult(CodeFamily::kMeeting, result) << std::endl;
  } else if (cmd == "autosignin" && words.size() == 1) {
    // A question, not a request: a 0 would read as refused.
    out << "host: autosignin -> " << (api.ShouldAutoSignIn() ? Word("yes") : Word("no")) << std::endl;
  } else {
    // A known command with the wrong number of words also ends here, such as "meetingpage x",
    // without a usage line.
    return false;
  }
  return true;
}

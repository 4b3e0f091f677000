/*
 * Collects what a meeting process needs at its start, turns it into switches and launches the
 * program. Gather reads the application's present state, Make fixes it into a ConfCommandLine, and
 * the getters render that one switch list as text or as an argument vector. The credential takes a
 * separate path and appears only in the environment. BuildConfCommandLine runs the whole sequence.
 */
#include "meetings/conf_command_line.h"

#include "hux/command_line.h"
#include "hux/file.h"
#include "hux/number.h"
#include "hux/program_name.h"
#include "hux/string_convert.h"
#include "meetings/conf_app_services.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "meetings/conf_launcher.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/user_profile.h"

const char16_t* ConfCommandLine::ActionName(int action) {
  switch (action) {
    case 1:
      return u"start";
    case 2:
      return u"join";
    case 3:
      return u"acceptcall";
    case 4:
      return u"joinbyno";
    case 5:
    // These five action numbers share one word, so the receiving process cannot tell them apart by
    // this switch.
    case 7:
    case 8:
    case 10:
    case 11:
      return u"reconnect";
    case 6:
      return u"recovery";
    case 12:
      return u"preload";
    default:
      return u"unknown";
  }
}

ConfCommandLine ConfCommandLine::Make(const Hux::CStringW& folder, const ConfCommandLineInputs& inputs) {
  ConfCommandLine line;
  line.executablePath_ = folder;
  line.executablePath_ += Hux::kPathSep;
  line.executablePath_ += platform::MapProgramName(Hux::CStringW(u"Corvel.exe"));
  auto& s = line.switches_;
  s.emplace_back(u"action", ActionName(inputs.action));
  // The trailing space is part of the value: it doubles the gap before a following switch in the
  // text and stays at the end of the argument.
  s.emplace_back(u"runaskvideo", u"TRUE ");
  if (inputs.hasUserOptions) {
    s.emplace_back(u"useroption", Hux::Int64ToStringW(inputs.userOption));
    s.emplace_back(u"useroption2", Hux::Int64ToStringW(inputs.userOption2));
  }
  if (!inputs.data.IsEmpty()) s.emplace_back(u"data", inputs.data);
  if (inputs.hasMessenger) s.emplace_back(u"haskeluim", u"1");
  line.credential_ = inputs.credential;
  return line;
}

ConfCommandLineInputs ConfCommandLine::Gather(int action, IQVXConfInstanceMgrSink* sink) {
  ConfCommandLineInputs inputs;
  inputs.action = action;
  IConfAppServices* app = GetConfAppServices();
  IQVXPTUserProfile* profile = sink ? sink->GetConfUserProfile() : nullptr;
  // Both the profile and a usable account are required; otherwise the two option switches are left
  // out instead of being sent as 0.
  if (profile && app && app->HasUsableAccount()) {
    inputs.hasUserOptions = 1;
    inputs.userOption = profile->GetOptionWord1();
    inputs.userOption2 = profile->GetOptionWord2();
  }
  if (Hux::CommandLine* own = Hux::CommandLine::ForCurrentProcess()) {
    // Passes on the data switch this process was itself started with.
    Hux::CStringA data = own->GetSwitchValueASCII("data");
    if (!data.IsEmpty()) inputs.data = Hux::FromUtf8(data);
  }
  inputs.hasMessenger = app && app->IsMessengerEnabled() ? 1 : 0;
  if (sink) sink->GetWebServiceString(inputs.credential);
  return inputs;
}

Hux::CStringW ConfCommandLine::GetText() const {
  Hux::CStringW text = executablePath_;
  text += u"  ";
  bool first = true;
  for (const auto& [name, value] : switches_) {
    if (!first) text += u" ";
    first = false;
    text += u"--";
    text += name;
    text += u"=";
    text += value;
  }
  return text;
}

std::vector<std::string> ConfCommandLine::GetArgv() const {
  std::vector<std::string> argv = {Hux::ToUtf8String(executablePath_)};
  // Each switch is one element, so a value with spaces stays whole without quoting.
  for (const auto& [name, value] : switches_)
    argv.push_back("--" + Hux::ToUtf8String(name) + "=" + Hux::ToUtf8String(value));
  return argv;
}

std::vector<std::string> ConfCommandLine::GetEnvironment() const {
  // Without a credential no variable is added at all, not an empty one.
  if (credential_.IsEmpty()) return {};
  return {std::string(kConfCredentialEnv) + "=" + Hux::ToUtf8String(credential_)};
}

int BuildConfCommandLine(int action, IQVXConfInstanceMgrSink* sink, const Hux::CStringW& folder, int& elevate,
                         LaunchResult& result) {
  ConfCommandLine line = ConfCommandLine::Make(folder.IsEmpty() ? Hux::CFileName::GetModuleFilePath(nullptr) : folder,
                                               ConfCommandLine::Gather(action, sink));
  // A failed launch returns here, so the call-out client is kept unless the process really
  // started.
  if (!LaunchConfProcess(line, elevate, result)) return 0;
  if (IConfAppServices* app = GetConfAppServices()) {
    if (CKLPTMeetingMgr* meetingMgr = app->GetMeetingMgr()) meetingMgr->ReleaseCallOutClient();
  }
  return 1;
}

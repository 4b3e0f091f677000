// Commands other programs of the client hand over (join, start, schedule, profile, plug-in queries) and the
// dispatch of a parsed launch record.

#include "app/client_action_helper.h"
#include "app/pt_app.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/prop_sections.h"
#include "hux/command_line.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"

namespace {

constexpr int kKindJoin = 1;
constexpr int kKindStart = 2;
constexpr int kKindSchedule = 3;
constexpr int kKindProfile = 6;
constexpr int kKindScheduleParameter = 7;
constexpr int kKindPluginQuery = 8;
constexpr int kKindWebServiceCall = 9;

// All three are needed; a launch with only some of them is handled as one without sign-in.
bool HasSignInValues(const LaunchParameters& r) {
  return !r.texts[kLaunchLoginTypeText].IsEmpty() && !r.texts[kLaunchToken].IsEmpty() &&
         !r.texts[kLaunchUserId].IsEmpty();
}

// Takes its argument by value, so the caller's text keeps its case.
Hux::CStringW Lower(Hux::CStringW text) { return text.MakeLower(); }

}  // namespace

// The text is a command line of switches. They are read into one record whatever the kind, and the
// kind then decides which of them matter.
void CQVPTApp::OnIPCCommand(int kind, const Hux::CStringW& text) {
  if (text.IsEmpty()) return;
  Hux::CommandLine cmd;
  cmd.ParseFromString(text);
  auto value = [&cmd](const char* name) { return cmd.GetSwitchValueNative(name); };

  Hux::CStringW userName;
  // Without the web service the name cannot be decoded and stays empty, as if the switch were
  // missing.
  if (cmd.HasSwitch("uname") && webService_) {
    Hux::CStringA decoded;
    webService_->DecodeLaunchText(Hux::ToUtf8(value("uname")), decoded, 1);
    userName = Hux::FromUtf8(decoded);
  }
  CClientActionHelper* helper = GetClientActionHelper();
  // Stops here only when the relaunch took the command, so that it is not carried out twice; if
  // the relaunch fails, this process goes on with it.
  if (helper->IsNewerVersion(value("mcv"), 1) && helper->RelaunchWithIPCCommand(kind, text)) return;
  if (CQVPTDataHelper* dataHelper = GetPTDataHelper()) dataHelper->ApplyLoginSwitches(value("kc"));

  // Used only by the start and schedule paths with sign-in values; the other paths work from the
  // record, the url or the raw text.
  LaunchParamMap params;
  const Hux::CStringW meetingId = value("cid");
  ParseWebJoinParams(meetingId, params);
  LaunchParameters record;
  record.texts[kLaunchMeetingNumber] = value("conf.no");
  record.texts[kLaunchSwitches] = value("kc");
  record.texts[kLaunchPassword] = value("pwd");
  record.texts[kLaunchPanelistKey] = value("pk");
  record.texts[kLaunchWebinarToken] = value("tk");
  record.texts[kLaunchLoginTypeText] = value("stype");
  record.texts[kLaunchSessionId] = value("sid");
  record.texts[kLaunchToken] = value("token");
  record.texts[kLaunchRefreshToken] = value("rtoken");
  record.texts[kLaunchUserId] = value("uid");
  record.texts[kLaunchUserName] = userName;
  record.texts[kLaunchBrowserText] = value("browser");
  const Hux::CStringW url = value("url");
  const bool withLogin = HasSignInValues(record);

  switch (kind) {
    case kKindJoin:
      // A meeting id or number wins over a url; with none of the three, nothing happens.
      if (!meetingId.IsEmpty() || !record.texts[kLaunchMeetingNumber].IsEmpty()) {
        WebJoin(record);
      } else if (!url.IsEmpty()) {
        HandleCommandLine(url.c_str());
      }
      break;
    case kKindStart:
      if (withLogin) {
        record.values[kLaunchValueType] = 1;
        StartWithLogin(record, params);
      } else if (url.IsEmpty()) {
        const Hux::CStringW from = value("from");
        const Hux::CStringW launchType = cmd.HasSwitch("launchtype") ? value("launchtype") : Hux::CStringW(u"groupVideo");
        // The value 4 needs both a plug-in source, matched with its exact case, and the launch
        // type in any case: "GroupShare" from winOutlookPlugin gives 4, from elsewhere 3. A
        // missing launch type counts as groupVideo and gives 3.
        const bool plugin = from == u"winOutlookPlugin" || from == u"macOutlookPlugin";
        StartOrDeferInstantMeeting(plugin && Lower(launchType) == u"groupshare" ? 4 : 3);
      } else {
        HandleCommandLine(url.c_str());
      }
      break;
    case kKindSchedule:
      if (withLogin) {
        ScheduleWithLogin(record, params);
      } else if (!url.IsEmpty()) {
        HandleCommandLine(url.c_str());
      } else {
        // Without a decoded name the whole command text is stored instead.
        StoreScheduleWithoutLogin(userName.IsEmpty() ? text : userName);
      }
      break;
    case kKindProfile:
      StoreUserProfileRequest(userName.IsEmpty() ? text : userName);
      break;
    case kKindScheduleParameter:
      StoreScheduleParameter(text);
      break;
    case kKindPluginQuery:
      SendActiveMeetingToPlugin(text);
      break;
    case kKindWebServiceCall:
      CallWebServiceIface2Op23(text);
      break;
    default:
      break;
  }
}

// Returns 0 where the request was only stored and 1 otherwise. outWithLogin is reset on entry, but
// outSchedule is only ever set to 1 and inOutStart may keep its incoming value, so the caller must
// initialise both.
int CQVPTApp::DispatchLaunchParameters(LaunchParameters& record, int& outWithLogin, int& outSchedule,
                                       int& inOutStart) {
  outWithLogin = 0;
  LaunchParamMap params;
  ParseWebJoinParams(record.texts[kLaunchMeetingId], params);
  // Cleared only after parsing; the other way round, params would be filled from an empty text.
  record.texts[kLaunchMeetingId].Empty();
  if (HasSignInValues(record)) {
    outWithLogin = 1;
    // A join that brings sign-in values becomes a start: type 2 turns into 1, skips WebJoin and
    // ends in StartWithLogin with inOutStart at 1.
    if (record.values[kLaunchValueType] == 2) record.values[kLaunchValueType] = 1;
  }
  switch (record.values[kLaunchValueType]) {
    case 2:
      WebJoin(record);
      return 1;
    case 3:
      outSchedule = 1;
      if (!outWithLogin) {
        StoreScheduleWithoutLogin(record.texts[kLaunchUserName]);
        return 0;
      }
      ScheduleWithLogin(record, params);
      return 1;
    case 6:
      StoreUserProfileRequest(record.texts[kLaunchUserId]);
      return 0;
    default:
      break;
  }
  if (record.values[kLaunchValueType] == 1) inOutStart = 1;
  if (inOutStart && !outWithLogin) {
    kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
    // Source and launch type are written as a pair or not at all, and the result is 1 either way.
    if (!record.texts[kLaunchSource].IsEmpty() && !record.texts[kLaunchTypeText].IsEmpty() && props) {
      props->WriteText(u"from", record.texts[kLaunchSource].c_str(), Hux::kPropSectionKeluChat, 0);
      props->WriteText(u"launchtype", record.texts[kLaunchTypeText].c_str(), Hux::kPropSectionKeluChat, 0);
    }
    return 1;
  }
  // Types without a case above also get here when inOutStart is 0, even without sign-in values.
  StartWithLogin(record, params);
  // Login type 99 takes the start flag back, including one the caller passed in.
  if (CKeluAccountManager::ParseLoginType(record.texts[kLaunchLoginTypeText]) == 99) inOutStart = 0;
  return 1;
}

// Launch URLs: the browser sign-in callback, the relaunch of a newer client, a share to a meeting room and
// the launches the dispatcher joins, starts, schedules or keeps; the start-up step over the command line's
// launch record; the launch-action queries.

#include "app/client_action_helper.h"
#include "app/pt_app.h"
#include "hux/prop_sections.h"
#include "signin/service_addresses.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/local_share_service.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "signin/fb_auth_helper.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Turns launch texts into sign-in callbacks, relaunches, shares and meetings. HandleLaunchURL lets
// the web service parse the text into one record, then tries the callback, the newer client and
// the share in that order before it leaves the rest to the dispatcher. RunStoredLaunchAction takes
// the same path for the stored URL after it has acted on the launch record's kind. What was
// launched is remembered as a word in the property store, and the queries at the end answer from
// that word, so they give the new answer only after RunStoredLaunchAction has run.
constexpr char16_t kKeyLaunchAction[] = u"com.kelu.client.launchAction";
constexpr int kLaunchTypeCallback = 8;
constexpr int kCallbackRejected = 6000;

// The remembered launch action; false without a property store or when it cannot be read.
bool ReadLaunchAction(Hux::CStringW& out) {
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  return props && props->ReadText(kKeyLaunchAction, out, Hux::kPropSectionKeluChat, 0);
}

// Does nothing without a property store, so the queries below then report no action at all.
void WriteLaunchAction(const char16_t* action) {
  if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData())
    props->WriteText(kKeyLaunchAction, action, Hux::kPropSectionKeluChat, 0);
}

// The decimal value of a whole decimal text; 0 for anything else.
int DecimalOrZero(const Hux::CStringA& text) {
  // Nine digits are the limit because 999999999 still fits a 32-bit int, while ten digits could
  // overflow it.
  if (text.IsEmpty() || text.GetLength() > 9) return 0;
  int value = 0;
  for (char c : text.view()) {
    if (c < '0' || c > '9') return 0;
    // For "403" the value goes 4, 40, 403; a text such as "40x" or "-4" has already returned 0 at
    // its odd character.
    value = value * 10 + (c - '0');
  }
  return value;
}

// Only the haystack is lowered, in its own copy, so the needle must be passed in lower case or it
// is not found. An empty needle matches every text.
bool ContainsNoCase(std::string haystack, std::string_view needle) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char outside ASCII can have.
  for (char& c : haystack) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

// The three results are dropped, and flag 0 keeps the browser text of the launch from being handed
// to the web service.
int CQVPTApp::HandleCommandLine(const char16_t* text) {
  int start = 0, login = 0, schedule = 0;
  return HandleLaunchURL(Hux::CStringW(text), start, login, schedule, 0);
}

// A result of 0 covers more than failure: a delivered callback and a successful relaunch return it
// too, since neither starts a meeting here. outSchedule is not reset with the other two, so
// callers pass it in as 0.
int CQVPTApp::HandleLaunchURL(const Hux::CStringW& text, int& outStart, int& outLogin, int& outSchedule, int flag) {
  outStart = 0;
  outLogin = 0;
  if (!webService_) return 0;
  LaunchParameters record;
  if (!webService_->ParseLaunchText(text, &record)) return 0;

  if (record.values[kLaunchValueType] == kLaunchTypeCallback) {
    CFBAuthHelper* auth = GetFBAuthHelper();
    if (!uiSink_ || !auth) return 0;
    Hux::CStringA value;
    int code = 0;
    Hux::CStringW errorText;
    const Hux::CStringA& token = record.narrowTexts[kLaunchNarrowCode];
    const Hux::CStringA& state = record.narrowTexts[kLaunchNarrowState];
    // A token with a state is accepted only if the state is one of our own request ids. Otherwise
    // the value is emptied and the user interface gets code 6000 instead.
    if (!token.IsEmpty() && !state.IsEmpty()) {
      value = token;
      // One trailing '#' is cut off, so "abc#" becomes "abc".
      if (value.view().ends_with('#')) value = Hux::CStringA(value.view().substr(0, value.GetLength() - 1));
      if (!auth->IsOwnRequestId(state)) {
        value.Empty();
        code = kCallbackRejected;
      }
    } else {
      // Without a token or a state the error code decides. A non-zero code skips the token check
      // below and leaves the value empty; a missing or non-numeric code gives 0 and so goes
      // through that check.
      code = DecimalOrZero(record.narrowTexts[kLaunchNarrowErrorCode]);
      if (!record.narrowTexts[kLaunchNarrowError].IsEmpty())
        errorText = Hux::FromUtf8(record.narrowTexts[kLaunchNarrowError]);
      // A value that cannot be verified never reaches the user interface.
      if (code == 0 && !auth->CheckCallbackToken(token, value)) {
        value.Empty();
        code = kCallbackRejected;
      }
    }
    const Hux::CStringW wideValue = value.IsEmpty() ? Hux::CStringW() : Hux::FromUtf8(value);
    // The pointers refer to local strings and are valid only during this call.
    uiSink_->OnBrowserSignInCallback(wideValue.c_str(), code, errorText.c_str());
    return 0;
  }

  if (flag && !record.texts[kLaunchBrowserText].IsEmpty()) webService_->Iface4()->SetBrowserText(record.texts[kLaunchBrowserText]);

  CClientActionHelper* helper = GetClientActionHelper();
  // The newer client gets the original text and parses it again for itself. If the relaunch does
  // not succeed, this client carries on with the launch.
  if (helper->IsNewerVersion(record.texts[kLaunchClientVersion], 1) && helper->RelaunchWithLaunchURL(text)) return 0;

  if (CQVPTDataHelper* dataHelper = GetPTDataHelper()) dataHelper->ApplyLoginSwitches(record.texts[kLaunchSwitches]);

  if (!record.texts[kLaunchShareTarget].IsEmpty()) {
    localshare_service::CLocalShareService* share = localshare_service::CLocalShareService::GetInstance();
    // Only a successful share leaves the current meeting. With any other result the meeting stays
    // untouched and the record goes on to the dispatcher.
    if (share && share->ShareFromLaunchRecord(record) == localshare_service::CLocalShareService::kShareOk) {
      LeaveMeeting(Hux::CStringW(), u"Web Join");
      if (meetingMgr_) meetingMgr_->OnMeetingEnded();
      return 1;
    }
  }
  return DispatchLaunchParameters(record, outLogin, outSchedule, outStart);
}

void CQVPTApp::RunStoredLaunchAction(int& outStarted) {
  outStarted = 0;
  if (!Hux::GetKeluAppPropData()) return;
  // A reference, not a copy: emptying the URL at the end must change the stored record.
  LaunchRecord& launch = launchRecord_;
  LaunchParameters record;
  record.texts[kLaunchLoginTypeText] = launch.loginType;
  record.texts[kLaunchSessionId] = launch.sid;
  record.texts[kLaunchToken] = launch.token;
  record.texts[kLaunchUserId] = launch.userId;
  record.texts[kLaunchUserName] = launch.userName;
  const LaunchParamMap noParams;

  if (launch.kind == 3) {
    WriteLaunchAction(u"schedule");
    ScheduleWithLogin(record, noParams);
    outStarted = 1;
  } else if (launch.kind == 2) {
    JoinFromConfigFile();
    WriteLaunchAction(u"join");
    // Session id, token and user id are all needed for a start with login. If one is missing, kind
    // 1 falls to the branch below and is only recorded as a start without login.
    outStarted = 1;
  } else if (!launch.sid.IsEmpty() && !launch.token.IsEmpty() && !launch.userId.IsEmpty()) {
    WriteLaunchAction(CKeluAccountManager::ParseLoginType(launch.loginType) == 99 ? u"join" : u"start");
    record.texts[kLaunchMeetingId] = launch.meetingId;
    record.texts[kLaunchMeetingNumber] = launch.meetingNumber;
    // Kind 1 gives type 1, which ClassifyLaunchURL counts as a start; every other kind that gets
    // here gives type 2.
    record.values[kLaunchValueType] = launch.kind == 1 ? 1 : 2;
    StartWithLogin(record, noParams);
    outStarted = 1;
  } else if (launch.kind == 1) {
    WriteLaunchAction(u"start-no-login");
    outStarted = 1;
  }

  // The URL is handled whatever the branches above did, and its action word replaces theirs.
  if (!launch.url.IsEmpty()) {
    int start = 0, login = 0, schedule = 0;
    if (HandleLaunchURL(launch.url, start, login, schedule, 1) == 1) {
      // Start 0 gives "join", start 1 with login 0 gives "start-no-login", and both set gives
      // "start".
      WriteLaunchAction(start == 0 ? u"join" : login == 0 ? u"start-no-login" : u"start");
      outStarted = 1;
    }
    // Emptied even when the launch failed, so that a second call does not repeat it.
    launch.url.Empty();
  }
}

// Only looks at the URL and launches nothing. The results are set to 1 but never to 0, so the
// caller must clear them first.
int CQVPTApp::ClassifyLaunchURL(const Hux::CStringW& url, int& outDomainMatch, int& outStartOrSchedule,
                                int& outRegional) {
  if (url.IsEmpty() || !webService_) return 0;
  LaunchParameters record;
  if (!webService_->ParseLaunchText(url, &record)) return 0;
  const int type = record.values[kLaunchValueType];
  if (type == 1 || type == 3) outStartOrSchedule = 1;
  if (ContainsNoCase(record.narrowTexts[kLaunchNarrowDomain].str(), service_addresses::kRegionalDomainSuffix))
    outDomainMatch = 1;
  if (IsRegionalProduct() == 1) outRegional = 1;
  return 1;
}

// The match is exact: "start-no-login" and "schedule" both give 0.
int CQVPTApp::IsLaunchActionJoinOrStart() {
  Hux::CStringW action;
  if (!ReadLaunchAction(action)) return 0;
  return action == u"join" || action == u"start" ? 1 : 0;
}

int CQVPTApp::IsLaunchActionJoin() {
  Hux::CStringW action;
  if (!ReadLaunchAction(action)) return 0;
  return action == u"join" ? 1 : 0;
}

// The base edition signs in by itself after an earlier sign-in, unless a stored launch action will.
int CQVPTApp::ShouldAutoSignIn() {
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  if (!props) return 0;
  Hux::CStringW lastLogin;
  // Sign-out clears the time to an empty text: that is no earlier sign-in either.
  if (!props->ReadText(u"com.kelu.client.lastLoginTime", lastLogin, Hux::kPropSectionKeluChat, 0) ||
      lastLogin.IsEmpty()) {
    return 0;
  }
  Hux::CStringW action;
  // An action that cannot be read counts as none and lets the automatic sign-in go ahead, as does
  // "start-no-login".
  if (!ReadLaunchAction(action)) return 1;
  return action == u"join" || action == u"start" || action == u"schedule" ? 0 : 1;
}

// Launch of meeting items, and the web join of launch records from URLs, command lines and IPC commands.

#include "meetings/conf_launch_options.h"
#include "app/pt_app.h"
#include "hux/join_tracking_code.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/crypto_service.h"
#include "qv_webservice/launch_text.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int64_t kOptionStart = 0x40;
// Every web join marks its item with these option-word bits.
constexpr int64_t kOptionWebJoin = 0x6;
// The whole option word of a start that came with sign-in values.
constexpr int64_t kOptionStartWithLogin = 70;
// Launch-option bits of an instant start.
constexpr int64_t kLaunchOptionFlagA = 0x8;
constexpr int64_t kLaunchOptionFlagB = 0x10;
constexpr int kInstantCallKind = 3;
constexpr int kInstantCallKindFlagB = 6;
constexpr int kConfLaunchRefusedCode = CQVXConfInstanceMgr::kLaunchPreloadRefused;
// UI sink operation 11 kinds.
constexpr int kUIKindBusy = 7;
constexpr int kUIKindUIHandlesJoin = 8;
constexpr int kUIKindLaunching = 15;
constexpr int kUIEventScheduleNoLogin = 36;
constexpr char16_t kWebJoinReason[] = u"Web Join";
constexpr int kRecordTypeStart = 1;

// A decimal 64-bit text of a launch record; 0 when it is empty or no number.
int64_t RecordNumber(const Hux::CStringW& text) {
  int64_t value = 0;
  if (!Hux::StringToInt64(text, &value)) return 0;
  return value;
}

const Hux::CStringW& Text(const LaunchParameters& record, int index) { return record.texts[index]; }

// A record naming a meeting by a text that is no meeting number (a sign, other characters, out of range)
// is refused whole rather than joining meeting 0 or a negative one.
bool HasBadMeetingNumber(const LaunchParameters& record) {
  const Hux::CStringW& number = Text(record, kLaunchMeetingNumber);
  if (number.IsEmpty() || QV_webservice::IsMeetingNumberText(number.view())) return false;
  Hux::LogWarning("app", "a launch naming no valid meeting number was refused");
  return true;
}

// Launches an item; a preloaded meeting process that refused it is reported.
void LaunchItem(CQVPTApp& app, int kind, MeetingItem* item) {
  int outState = 0;
  if (!app.LaunchConfWithParams(outState, kind, item, 1, 0, 0) && outState == kConfLaunchRefusedCode)
    app.OnConfLaunchError(kConfLaunchRefusedCode, 0);
}

// The last step of a web join with a filled item: the user interface takes it while it handles a join or
// while another meeting runs (it launches it or gives it back through JoinMeetingWithParams); otherwise it
// is launched.
void HandOverWebJoinItem(CQVPTApp& app, MeetingItem* item, int uiHandles, bool busy, int kind) {
  IQVPTAppUISink* ui = app.GetUISink();
  if (uiHandles) {
    ui->OnPTAppEventEx(kUIKindUIHandlesJoin, 0, item);
    app.ConfInstanceMgr().SetExternalConfState(CQVXConfInstanceMgr::kStateStarting);
    app.OnConfStateChanged(app.GetMeetingState());
    return;
  }
  if (busy) {
    if (ui)
      ui->OnPTAppEventEx(kUIKindBusy, 0, item);
    else
      app.GetWebService()->Iface1()->ReleaseMeetingItem(item);  // nobody would give it back
    return;
  }
  if (ui) ui->OnPTAppEventEx(kUIKindLaunching, 0, nullptr);
  if (kind == CQVPTApp::kLaunchStart) item->SetOptionWord(item->GetOptionWordForJoin() | kOptionStart);
  LaunchItem(app, kind, item);
}

}  // namespace

int CQVPTApp::LaunchConfWithParams(int& outState, int actionKind, MeetingItem* item, int /*logFlag*/, int firstValue,
                                   int secondValue) {
  if (!item) return 0;
  ConfLaunchOptions options;
  options.actionKind = actionKind;
  options.firstLaunchValue = firstValue;
  options.secondLaunchValue = secondValue;
  if (confInstanceMgr_->LaunchConf(item, options, outState)) return 1;
  // A refused item stays ours: give it back rather than lose it.
  if (webService_) webService_->Iface1()->ReleaseMeetingItem(item);
  return 0;
}

void CQVPTApp::JoinMeetingWithParams(MeetingItem* item, int launchFlag, int resetFlag) {
  if (!item || !webService_) return;
  if (resetFlag) {
    confInstanceMgr_->SetExternalConfState(CQVXConfInstanceMgr::kStateNone);
    OnConfStateChanged(GetMeetingState());
  }
  if (!launchFlag) {
    webService_->Iface1()->ReleaseMeetingItem(item);
    return;
  }
  LeaveMeeting(Hux::CStringW(), kWebJoinReason);
  if (meetingMgr_) meetingMgr_->OnMeetingEnded();
  LaunchItem(*this, (item->GetOptionWordForJoin() & kOptionStart) ? kLaunchStart : kLaunchJoin, item);
}

// ---- The user interface's part in a join ----

int CQVPTApp::IsUIHandlingJoin() { return uiSink_ ? uiSink_->IsHandlingJoin() : 0; }

int CQVPTApp::IsJoinPendingInUI() {
  // The state is looked at first so the user interface is only asked while a join is starting.
  if (confInstanceMgr_->GetExternalConfState() != CQVXConfInstanceMgr::kStateStarting) return 0;
  return IsUIHandlingJoin() ? 1 : 0;
}

int CQVPTApp::MatchesActiveMeeting(const Hux::CStringW& numberText, const Hux::CStringW& password,
                                   const Hux::CStringW& meetingId) {
  if (numberText.IsEmpty() && meetingId.IsEmpty()) return 1;
  if (!numberText.IsEmpty()) {
    if (Hux::Int64ToStringW(GetActiveMeetingNumber()) != numberText) return 0;
  } else {
    Hux::CStringW activeId;
    CopyActiveMeetingId(activeId);
    if (activeId != meetingId) return 0;
  }
  MeetingItem* active = GetActiveMeetingItem();
  if (active && active->GetFlag92()) {
    const int protectedMeeting = active->GetFlag112();
    if ((password.IsEmpty() && !protectedMeeting) || (!password.IsEmpty() && protectedMeeting)) return 0;
  }
  return 1;
}

// ---- Web join ----

void CQVPTApp::WebJoin(const LaunchParameters& record) {
  const Hux::CStringW& meetingId = Text(record, kLaunchMeetingId);
  const Hux::CStringW& numberText = Text(record, kLaunchMeetingNumber);
  const Hux::CStringW& optionsText = Text(record, kLaunchSwitches);

  if (meetingId.IsEmpty() && numberText.IsEmpty()) {
    if (GetMeetingState() != CQVXConfInstanceMgr::kStateNone) return;
    const int64_t options = RecordNumber(optionsText);
    int outCode = 0;
    StartMeetingWithValues(outCode, Hux::CStringW(), 0, Hux::CStringW(), static_cast<int>(options & kLaunchOptionFlagA),
                           static_cast<int>(options & kLaunchOptionFlagB));
    return;
  }
  if (HasBadMeetingNumber(record) || IsJoinPendingInUI()) return;
  if (GetMeetingState() != CQVXConfInstanceMgr::kStateNone &&
      MatchesActiveMeeting(numberText, Text(record, kLaunchPanelistKey), meetingId)) {
    BringMeetingForward(GetActiveMeetingNumber(), kWebJoinReason);
    return;
  }
  if (!webService_) return;
  MeetingItem* item = webService_->Iface1()->CreateMeetingItem(0, 0);
  if (!item) return;
  item->SetMeetingId(meetingId);
  item->SetMeetingNumber(RecordNumber(numberText));
  item->SetOptionWord(item->GetOptionWordForJoin() | kOptionWebJoin);
  item->SetPassword(Text(record, kLaunchPassword));
  item->SetUserName(Text(record, kLaunchUserName));
  item->SetPanelistKey(Text(record, kLaunchPanelistKey));
  item->SetWebinarToken(Text(record, kLaunchWebinarToken));
  item->SetText140(record.texts[14]);
  item->SetBrowserName(Text(record, kLaunchBrowserText));
  if (!optionsText.IsEmpty()) item->SetLaunchOptions(RecordNumber(optionsText));

  // The record's second value asks for a start.
  const int kind = record.values[kLaunchValueStoredJoin] ? kLaunchStart : kLaunchJoin;
  HandOverWebJoinItem(*this, item, IsUIHandlingJoin(), GetMeetingState() != CQVXConfInstanceMgr::kStateNone, kind);
}

void CQVPTApp::StartWithLogin(const LaunchParameters& record, const LaunchParamMap& params) {
  Hux::CStringW email;
  if (HasBadMeetingNumber(record) || !CheckLaunchLoginAllowed(record, params, email)) return;
  if (Text(record, kLaunchLoginTypeText).IsEmpty() || Text(record, kLaunchToken).IsEmpty()) return;

  if (IsLaunchActionJoinOrStart() &&
      CKeluAccountManager::ParseLoginType(Text(record, kLaunchLoginTypeText)) == kSnsNeverUsable) {
    StoreLaunchAccountWithoutSignIn(record);
  } else {
    SignInFromLaunchRecord(record, email);
  }

  const Hux::CStringW& meetingId = Text(record, kLaunchMeetingId);
  const Hux::CStringW& numberText = Text(record, kLaunchMeetingNumber);
  bool busy = false;
  if (GetMeetingState() != CQVXConfInstanceMgr::kStateNone) {
    const int64_t activeNumber = GetActiveMeetingNumber();
    Hux::CStringW activeId;
    CopyActiveMeetingId(activeId);
    const bool same = (!meetingId.IsEmpty() && meetingId == activeId) ||
                      (!numberText.IsEmpty() && numberText == Hux::Int64ToStringW(activeNumber));
    MeetingItem* active = GetActiveMeetingItem();
    const bool locked = active && active->GetFlag92() && active->GetFlag112();
    if ((same && !locked) || (!same && meetingId.IsEmpty() && numberText.IsEmpty())) {
      BringMeetingForward(activeNumber, kWebJoinReason);
      return;
    }
    busy = true;
  }

  if (record.values[kLaunchValueType] != kRecordTypeStart) return;
  const int64_t options = RecordNumber(Text(record, kLaunchSwitches));
  if (IsJoinPendingInUI()) return;

  const int uiHandles = IsUIHandlingJoin();
  if (!meetingId.IsEmpty() || !numberText.IsEmpty() || GetMeetingState() != CQVXConfInstanceMgr::kStateNone ||
      uiHandles) {
    if (!webService_) return;
    MeetingItem* item = webService_->Iface1()->CreateMeetingItem(0, 0);
    if (!item) return;
    item->SetMeetingId(meetingId);
    item->SetMeetingNumber(RecordNumber(numberText));
    item->SetOptionWord(kOptionStartWithLogin);
    item->SetUserName(Text(record, kLaunchUserName));
    item->SetText140(record.texts[14]);
    item->SetBrowserName(Text(record, kLaunchBrowserText));
    item->SetLaunchOptions(options);
    HandOverWebJoinItem(*this, item, uiHandles, busy, kLaunchStart);
    return;
  }
  StartMeetingWithInvitees(StringList(), StringList(), Hux::CStringW(),
                           (options & kLaunchOptionFlagB) ? kInstantCallKindFlagB : kInstantCallKind);
}

void CQVPTApp::ScheduleWithLogin(const LaunchParameters& record, const LaunchParamMap& params) {
  Hux::CStringW email;
  if (!CheckLaunchLoginAllowed(record, params, email)) return;
  if (SignInFromLaunchRecord(record, email)) return;
  if (uiSink_ && GetMeetingState() == CQVXConfInstanceMgr::kStateNone)
    uiSink_->OnPTAppEvent(kUIEventScheduleNoLogin, 0);
}

// ---- Launch queries and the IPC relay ----

void CQVPTApp::ParseWebJoinParams(const Hux::CStringW& text, LaunchParamMap& params) {
  if (text.IsEmpty() || !webService_) return;
  IE2ECryptoService* parser = webService_->GetCryptoService();
  if (!parser || !parser->ParseUrlQuery(Hux::ToUtf8(text), params)) return;
  auto tid = params.find(Hux::CStringA("tid"));
  if (tid != params.end()) Hux::UpdateKeluJoinMeetingTrackingCode(Hux::FromUtf8(tid->second));
}

void CQVPTApp::CallWebServiceIface2Op23(const Hux::CStringW& /*text*/) {
  if (!webService_) return;
  Hux::CStringW out;
  webService_->Iface2()->Op23(out);
}

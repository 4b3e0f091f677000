/*
 * Runs the meeting manager's busy check, stored settings, web links and room calendar calls.
 * Application services are fetched from the host at each use, so they can come and go while the
 * manager lives. OnIdle() drives the periodic work: it compares the meeting list and the calendar
 * JSON with the clock and tells the free/busy listener about a change. Calendar requests and their
 * replies pass through to the calendar helper, which keeps the calendar state.
 */
#include "scheduling/pt_meeting_mgr.h"

#include <json/json.h>

#include "chat_transport/pt_setting_helper.h"
#include "hux/number.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/free_busy_listener.h"
#include "scheduling/google_calender_schedule_helper.h"
#include "scheduling/meeting_mgr_host.h"
#include "signin/user_profile.h"
#include "messenger_store/vaz_feature_hook.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Bit 19 (524288) of the profile's first option word. While it is set, always-use-PMI reads as on
// and cannot be changed here.
constexpr int64_t kAlwaysUsePMIForcedBit = int64_t{1} << 19;
constexpr int kOpenUrlKindWeb = 5;

int64_t NowSeconds() { return static_cast<int64_t>(Hux::Time::Now().ToTimeT()); }

// Text that is not a number gives 0. An event whose start time cannot be read thus starts at the
// epoch and does not match the present with an ordinary duration.
int64_t TextToInt64(const std::string& text) {
  int64_t n = 0;
  return Hux::StringToInt64(text.c_str(), &n) ? n : 0;
}

// A calendar member read as text: a string unchanged, a number in its text form.
std::string MemberText(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isInt64()) return std::to_string(v.asInt64());
  if (v.isUInt64()) return std::to_string(v.asUInt64());
  return std::string();
}

}  // namespace

CKLPTMeetingMgr::CKLPTMeetingMgr() : CKLPTMeetingMgr(nullptr) {}

CKLPTMeetingMgr::CKLPTMeetingMgr(IMeetingMgrHost* host) : host_(host), lastRefresh_(Hux::Time::Now()) {
  // Without a host from the caller the manager makes the application's own and keeps it in
  // ownHost_. A host that is passed in is not owned and must outlive the manager.
  if (!host_) {
    ownHost_ = MakeAppMeetingMgrHost();
    host_ = ownHost_.get();
  }
  // The hook runs before calendarHelper_ exists, so what it calls on this object must cope with a
  // null helper.
  if (IsVazCustomized()) RunVazFeatureHook(17, this);
  calendarHelper_ = std::make_unique<CKLGoogleCalenderScheduleHelper>(this);
}

CKLPTMeetingMgr::~CKLPTMeetingMgr() {
  if (callOutClient_) callout::DestroyCallOutClient(callOutClient_);
  // The helper was built with a pointer to this manager, so it goes before the lists are taken
  // down.
  calendarHelper_.reset();
  // Whatever is still held goes back to its owners.
  ClearMeetingList();
  ReleaseServerHistory();
  if (openHistory_) {
    // The open record belongs to the history store and is handed back there; if the store is
    // already gone, only the pointer is dropped.
    if (auto* store = Hux::GetMeetingHistoryData()) store->ReleaseRecord(openHistory_);
    openHistory_ = nullptr;
  }
}

QV_webservice::IQVWebServiceAPI* CKLPTMeetingMgr::WebService() { return host_->WebService(); }

QV_webservice::IWebServiceMeetingAPI* CKLPTMeetingMgr::MeetingAPI() {
  QV_webservice::IQVWebServiceAPI* ws = WebService();
  return ws ? ws->MeetingAPI() : nullptr;
}

IQVXPTUserProfile* CKLPTMeetingMgr::Profile() { return host_->UserProfile(); }

void CKLPTMeetingMgr::RaiseEvent(int event, int value, void* record) {
  // Without a UI sink the event is lost; it is not queued for later.
  if (IQVPTAppUISink* ui = host_->UISink()) ui->OnMeetingHelperEvent(event, value, record);
}

// The service and account manager arguments are ignored, because services are asked of the host
// when needed. Until this call there is no listener and CheckBusy() does nothing.
void CKLPTMeetingMgr::Init(IKeluFreeBusyListener* listener, QV_webservice::IQVWebServiceAPI*, CKeluAccountManager*) {
  freeBusyListener_ = listener;
  if (IsVazCustomized()) RunVazFeatureHook(3, this);
}

void CKLPTMeetingMgr::OnIdle() {
  const Hux::Time now = Hux::Time::Now();
  // The first idle call checks at once. A last check that lies in the future means the clock was
  // set back; without that test no check would run until the clock caught up.
  if (lastBusyCheck_.is_null() || lastBusyCheck_ > now ||
      (now - lastBusyCheck_) >= Hux::TimeDelta::FromSeconds(kBusyCheckSeconds)) {
    lastBusyCheck_ = now;
    CheckBusy();
  }
  // A flag rather than a direct call, so several wishes for a refresh between two idle calls lead
  // to one request.
  if (refreshPending_) {
    RequestHistoryRecords();
    refreshPending_ = false;
  }
}

void CKLPTMeetingMgr::CheckBusy() {
  if (!freeBusyListener_) return;
  int kind = 0, busy = 0;
  IsInMeetingNow(kind, busy);
  // The new state is remembered only if the listener accepts it with a nonzero result, so a
  // refused change is offered again at the next check. Only busy is compared: a change of kind
  // while still busy is not reported.
  if (busy != lastBusyState_ && freeBusyListener_->OnFreeBusyChanged(kind, busy) != 0) lastBusyState_ = busy;
}

// Looks first at the meeting list (kind 2), then at the calendar events (kind 1); a calendar match
// replaces the kind found before. outKind is written only on a match, so the caller must set it
// beforehand.
int CKLPTMeetingMgr::IsInMeetingNow(int& outKind, int& outBusy) {
  outBusy = 0;
  const int64_t now = NowSeconds();
  const int64_t pmi = GetPMINumber();
  for (MeetingItem* item : meetings_) {
    if (item->GetMeetingType() == 3) continue;
    // An entry that bears the personal meeting number without being marked as using it does not
    // count as busy time.
    if (item->GetMeetingNumber() == pmi && !item->IsUsePMI()) continue;
    const int64_t start = item->GetStartTime();
    // Durations are in minutes, times in seconds, and both ends count: a start of 1000 and a
    // duration of 30 give an end of 2800, so 2800 is still busy and 2801 is not.
    const int64_t end = start + 60 * static_cast<int64_t>(item->GetDuration());
    if (start <= now && now <= end) {
      outKind = 2;
      outBusy = 1;
      break;
    }
  }
  IQVPTSettingHelper* data = host_->DataHelper();
  // A set lowest bit means calendar syncing is off. Text under 6 characters, such as an empty
  // array, is not worth parsing.
  if ((data && (data->GetGeneralSettingsEx() & 0x1)) || calendarEvents_.GetLength() < 6) return 1;
  Json::Value events;
  // Text that does not parse, or is not an array, leaves the result of the meeting list standing.
  if (!Hux::ParseOutsideJson(Hux::Utf16ToUtf8(calendarEvents_.view()), &events) || !events.isArray()) return 1;
  for (const Json::Value& e : events) {
    if (!e.isObject()) continue;
    const int64_t start = TextToInt64(MemberText(e["startTime"]));
    const int64_t duration = TextToInt64(MemberText(e["duration"]));
    if (start <= now && now <= start + 60 * duration) {
      outKind = 1;
      outBusy = 1;
      break;
    }
  }
  return 1;
}

int CKLPTMeetingMgr::SetCalendarEventsJson(const Hux::CStringW& json) {
  // Stored unchecked and parsed anew at each busy check, so malformed text is not noticed here and
  // the result is still 1.
  calendarEvents_ = json;
  return 1;
}

// ---- Settings ----

int CKLPTMeetingMgr::IsAlwaysUsePMI() {
  // The forced bit wins over the stored choice, which is read once and then cached. While there is
  // no store the cached value is given but not marked as loaded, so the store is still read once
  // it appears.
  IQVXPTUserProfile* profile = Profile();
  if (profile && (profile->GetOptionWord1() & kAlwaysUsePMIForcedBit)) return 1;
  kelu_data::IKeluAppPropData* store = host_->PropData();
  if (!store) return alwaysUsePMI_ ? 1 : 0;
  if (!alwaysUsePMILoaded_) {
    Hux::CStringW value;
    store->ReadText(kAlwaysUsePMIKey, value, kSection, 0);
    alwaysUsePMI_ = value == u"true";
    alwaysUsePMILoaded_ = true;
  }
  return alwaysUsePMI_ ? 1 : 0;
}

int CKLPTMeetingMgr::SetAlwaysUsePMI(int value) {
  IQVXPTUserProfile* profile = Profile();
  // Reports success without storing anything: the user's own choice stays as it was for when the
  // bit is cleared.
  if (profile && (profile->GetOptionWord1() & kAlwaysUsePMIForcedBit)) return 1;
  kelu_data::IKeluAppPropData* store = host_->PropData();
  if (!store) return 0;
  alwaysUsePMI_ = value != 0;
  store->WriteText(kAlwaysUsePMIKey, value ? u"true" : u"false", kSection, 0);
  return 1;
}

int CKLPTMeetingMgr::IsVideoOn() {
  kelu_data::IKeluAppPropData* store = host_->PropData();
  if (!store) return videoOn_ ? 1 : 0;
  Hux::CStringW value;
  store->ReadText(kVideoOnKey, value, kSection, 0);
  // Anything but "false" means on, so an empty value counts as on. Unlike always-use-PMI, this is
  // read from the store at each call.
  videoOn_ = value != u"false";
  return videoOn_ ? 1 : 0;
}

int CKLPTMeetingMgr::SetVideoOn(int value) {
  // Set even without a store, so that IsVideoOn() still answers with the new choice although the
  // result is 0.
  videoOn_ = value != 0;
  kelu_data::IKeluAppPropData* store = host_->PropData();
  if (!store) return 0;
  store->WriteText(kVideoOnKey, value ? u"true" : u"false", kSection, 0);
  return 1;
}

int CKLPTMeetingMgr::SetSyncOutlookFreeBusy(int enabled) {
  IQVPTSettingHelper* data = host_->DataHelper();
  kelu_data::IKeluAppPropData* store = host_->PropData();
  if (!data || !store) return 0;
  uint32_t word = data->GetGeneralSettingsEx();
  // The bit has the reverse sense: enabling clears it and disabling sets it. A word of 5 becomes 4
  // when enabled, and 4 becomes 5 when disabled; the other bits are kept.
  word = enabled ? (word & ~uint32_t{1}) : (word | 1);
  data->SetGeneralSettingsEx(word);
  const int32_t stored = static_cast<int32_t>(word);
  store->WriteInt32(kGeneralExKey, &stored, kSection, 0);
  // Restarts the interval, since the check is made right here and the next idle call need not
  // repeat it.
  lastBusyCheck_ = Hux::Time::Now();
  if (!freeBusyListener_) return 0;
  CheckBusy();
  return 1;
}

int CKLPTMeetingMgr::IsSyncOutlookFreeBusy() {
  IQVPTSettingHelper* data = host_->DataHelper();
  // Without a settings helper syncing counts as on, which matches IsInMeetingNow(), where a
  // missing helper does not stop the calendar pass.
  return (!data || !(data->GetGeneralSettingsEx() & 0x1)) ? 1 : 0;
}

int CKLPTMeetingMgr::GetOutlookPluginState() { return host_->IsOutlookPluginInstalled() ? 1 : 0; }

int64_t CKLPTMeetingMgr::GetPMINumber() {
  // A number held by the manager comes before the one in the profile; 0 means that none is known.
  if (pmiNumber_ != 0) return pmiNumber_;
  IQVXPTUserProfile* profile = Profile();
  return profile ? profile->GetProfileValue23() : 0;
}

// ---- URLs ----

int CKLPTMeetingMgr::OpenMeetingUrl(MeetingItem* item) {
  if (!item) return 0;
  Hux::CStringW url = item->GetMeetingWebUrl();
  if (url.IsEmpty()) return 0;
  // The host gives 0 for an opened link, so the result is turned round to 1 for success.
  return host_->OpenURL(kOpenUrlKindWeb, url) == 0 ? 1 : 0;
}

int CKLPTMeetingMgr::AppendTokenToUrl(Hux::CStringW& url) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  Hux::CStringW token;
  if (!api || !api->GetWebToken(token) || token.IsEmpty()) return 0;
  // Joined with "&", so the URL must already have a query part. On failure the URL is left
  // unchanged.
  url += u"&kpk=";
  url += token;
  return 1;
}

int CKLPTMeetingMgr::BuildWebinarEditUrl(Hux::CStringW& out, int64_t webinarNumber) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  Hux::CStringW token;
  if (!api || !api->GetWebToken(token) || token.IsEmpty()) return 0;
  // Starts the query itself with "?": webinar 123 gives the web domain followed by
  // /webinar/123/edit?kpk= and the token.
  out = host_->GetWebDomain() + u"/webinar/" + Hux::Int64ToStringW(webinarNumber) + u"/edit?kpk=" + token;
  return 1;
}

int CKLPTMeetingMgr::OpenWebinarEditPage(int64_t webinarNumber) {
  Hux::CStringW url;
  if (!BuildWebinarEditUrl(url, webinarNumber) || url.IsEmpty()) return 0;
  return host_->OpenURL(kOpenUrlKindWeb, url) == 0 ? 1 : 0;
}

// ---- Logout and stop ----

void CKLPTMeetingMgr::ResetForLogout() {
  ClearMeetingList();
  ReleaseServerHistory();
  openHistoryId_ = 0;
  // The helper is emptied but kept, so calendar calls work again after the next login.
  if (calendarHelper_) calendarHelper_->Reset();
}

// ---- Room calendar ----

int CKLPTMeetingMgr::RefreshCalendarEvents() { return calendarHelper_ ? calendarHelper_->RefreshEvents() : 0; }

const Hux::CStringW& CKLPTMeetingMgr::GetCalendarInfo() {
  // Copied into a member so that a reference can be returned; its text changes with the next call.
  calendarInfo_ = calendarHelper_ ? calendarHelper_->GetCalendarId() : Hux::CStringW();
  return calendarInfo_;
}

int CKLPTMeetingMgr::CreateCalendarEvent(const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                                         const Hux::CStringW& description) {
  return calendarHelper_ ? calendarHelper_->CreateEvent(subject, start, end, description) : 0;
}

int CKLPTMeetingMgr::UpdateCalendarEvent(const Hux::CStringW& eventId, const Hux::CStringW& subject, Hux::Time start,
                                         Hux::Time end, const Hux::CStringW& description) {
  return calendarHelper_ ? calendarHelper_->UpdateEvent(eventId, subject, start, end, description) : 0;
}

int CKLPTMeetingMgr::DeleteCalendarEvent(const Hux::CStringW& eventId) {
  return calendarHelper_ ? calendarHelper_->DeleteEvent(eventId) : 0;
}

int CKLPTMeetingMgr::GetCalendarEvents(std::vector<CalendarEvent>& out) {
  if (!calendarHelper_) return 0;
  // A result of 1 says only that there is a helper; the list may still be empty.
  calendarHelper_->GetEvents(out);
  return 1;
}

// The value carries a pointer in untyped form. The cast must name the very type the sender put in,
// as the compiler cannot check it; the same holds for the other calendar replies below.
void CKLPTMeetingMgr::OnEventListResult(int code, QV_webservice::Value events) {
  if (calendarHelper_)
    calendarHelper_->OnEventListResult(code,
                                       reinterpret_cast<const std::vector<QV_webservice::CalendarEventEntry>*>(events));
}

void CKLPTMeetingMgr::OnCalendarListResult(int failed, QV_webservice::Value calendars,
                                           const Hux::CStringW& nextPageToken) {
  if (calendarHelper_)
    calendarHelper_->OnCalendarListResult(
        failed, reinterpret_cast<const std::vector<QV_webservice::CalendarListEntry>*>(calendars), nextPageToken);
}

void CKLPTMeetingMgr::OnCreateEventResult(int code, QV_webservice::Value reply) {
  if (calendarHelper_)
    calendarHelper_->OnCreateEventResult(code, reinterpret_cast<const QV_webservice::CalendarEventReply*>(reply));
}

void CKLPTMeetingMgr::OnUpdateEventResult(int code, QV_webservice::Value reply) {
  if (calendarHelper_)
    calendarHelper_->OnUpdateEventResult(code, reinterpret_cast<const QV_webservice::CalendarEventReply*>(reply));
}

void CKLPTMeetingMgr::OnDeleteEventResult(int code) {
  if (calendarHelper_) calendarHelper_->OnDeleteEventResult(code);
}

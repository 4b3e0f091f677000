/*
 * Routes requests and answers between the application's subsystems, with little logic of its own.
 * Google sign-in answers go to the sign-in handlers and calendar answers to the meeting manager,
 * while local-share requests go to the web service or the meeting-process manager. Both ways of
 * joining a meeting check their input first and then share one routine that builds the meeting
 * item and launch options. Where a subsystem may be absent, its pointer is tested and the call
 * usually ends with 0 or without effect.
 */
#include "meetings/conf_launch_options.h"
#include "app/pt_app.h"
#include "chat_transport/im_session.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "hux/number.h"
#include "maintenance/auto_updata_mgr.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/zar_media_api.h"
#include "messenger/messenger.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

using namespace QV_webservice;
using namespace localshare_service;
using namespace pt_media;

namespace {
// The calendar's answer when the Google grant behind the request is no longer valid.
constexpr int kGoogleCalendarGrantExpired = 5018;
}  // namespace

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

// While an upgrade is required the service refuses the list: the user is offered the update instead.
int CQVPTApp::FetchPingList(Hux::CStringW& outRequestId) {
  if (!webService_) return 0;
  // Checked after the web service, so without that service no update is offered either. On this
  // path outRequestId is not written, as no request was made.
  if (upgradeRequired_) {
    autoUpdateMgr_->OnUserCheckForUpdate();
    return 0;
  }
  return webService_->RequestPingList(outRequestId, 0);
}

// Returns 1 even without the contacts helper, in which case both strings are emptied. A caller has
// to look at the strings to learn whether a number is known.
int CQVPTApp::GetRegisteredPhone(Hux::CStringW& number, Hux::CStringW& second) {
  number = abContactsHelper_ ? abContactsHelper_->GetPendingNumber() : Hux::CStringW();
  second = abContactsHelper_ ? abContactsHelper_->GetRegisteredNumber() : Hux::CStringW();
  return 1;
}

int CQVPTApp::ProductOp0() { return 0; }

void CQVPTApp::OnPellwayLoginEvent63(intptr_t, intptr_t) {}
void CQVPTApp::OnPellwayLoginEvent64(intptr_t, const void*) {}
void CQVPTApp::OnPellwayLoginOp2(intptr_t) {}
void CQVPTApp::MergePellwayMeetingHistory(const std::vector<Hux::CStringW>&) {}
void CQVPTApp::OnPellwayLoginEvent65(intptr_t) {}

// Drops the untyped first argument and the trailing value, which the handler does not need.
void CQVPTApp::OnGoogleTokenRefreshed(void*, int errorCode, const Hux::CStringW& accessToken,
                                      const Hux::CStringW& refreshToken, uint32_t lifetimeSeconds, intptr_t) {
  HandleGoogleTokenRefreshed(errorCode, accessToken, refreshToken, lifetimeSeconds);
}
void CQVPTApp::OnGoogleAccessToken(void*, int errorCode, const Hux::CStringW& accessToken) {
  HandleGoogleAccessToken(errorCode, accessToken);
}
void CQVPTApp::OnGoogleUserProfile(void*, int errorCode, const void* profileRecord) {
  // The cast is unchecked: profileRecord must point to a GoogleAccountInfo.
  HandleGoogleUserProfile(errorCode, static_cast<const GoogleAccountInfo*>(profileRecord));
}

// The calendar's answers go to the meeting manager; an expired Google grant signs in again first.
void CQVPTApp::OnGoogleCalendarResult(void*, int code, intptr_t events) {
  // The new sign-in does not replace the answer: the meeting manager still gets code 5018 below,
  // so it learns how its request ended.
  if (code == kGoogleCalendarGrantExpired) LoginGoogle(0);
  if (meetingMgr_) meetingMgr_->OnEventListResult(code, events);
}
void CQVPTApp::OnGoogleCalendarEvents(void*, int failed, intptr_t calendars, const Hux::CStringW& nextPageToken) {
  if (meetingMgr_) meetingMgr_->OnCalendarListResult(failed, calendars, nextPageToken);
}
void CQVPTApp::OnGoogleCalendarOp5(void*, int code, intptr_t reply) {
  if (meetingMgr_) meetingMgr_->OnCreateEventResult(code, reply);
}
void CQVPTApp::OnGoogleCalendarOp6(void*, int code, intptr_t reply) {
  if (meetingMgr_) meetingMgr_->OnUpdateEventResult(code, reply);
}
void CQVPTApp::OnGoogleCalendarOp7(void*, int code) {
  if (meetingMgr_) meetingMgr_->OnDeleteEventResult(code);
}

void CQVPTApp::OnXmppMicroServiceEvent(const Hux::CStringW& requestId, int32_t code, const Hux::CStringA* reply) {
  if (messenger_) messenger_->OnQueryMessagesReply(requestId, code, reply);
}

// ---- The local-share service's host ----

namespace {
// 0x2000006 is 0x2000000 plus 6, so a join by id carries the same two low bits as a join by number
// and bit 25 in addition.
constexpr int64_t kJoinByIdOptions = 0x2000006;
constexpr int64_t kJoinByNumberOptions = 6;
}  // namespace

// The room key and the request id travel as the module's values, as the module's local-share option does.
int CQVPTApp::QueryRoomAddress(const Hux::CStringW& roomKey, Hux::CStringW& outRequestId) {
  if (!webService_) return 0;
  // The module's value type carries the addresses of both strings as integers. They must therefore
  // stay alive for the call, and the compiler cannot check that the other side reads them as the
  // right type.
  return static_cast<int>(webService_->Iface8()->GetLocalShareOption(reinterpret_cast<Value>(&roomKey),
                                                                     reinterpret_cast<Value>(&outRequestId)));
}

// A meeting item for the join (by id or by number) goes to the meeting-process manager.
int CQVPTApp::JoinLocalShareMeeting(const Hux::CStringW& meetingId, int64_t meetingNumber, int& outResult) {
  MeetingItem* item = webService_->Iface1()->CreateMeetingItem(0, 0);
  if (!item) return 0;
  // A non-empty id wins over the number. With an empty id and number 123456789, the item gets
  // option word 6 and the number, and options.meetingId stays empty; with an id, the number is
  // ignored.
  const bool byId = !meetingId.IsEmpty();
  item->SetOptionWord(byId ? kJoinByIdOptions : kJoinByNumberOptions);
  if (!byId) item->SetMeetingNumber(meetingNumber);
  item->SetLaunchOptions(1);
  ConfLaunchOptions options;
  options.actionKind = ConfLaunchOptions::kActionLocalShareJoin;
  // The id travels in the launch options, whereas the number is set on the meeting item above.
  if (byId) options.meetingId = meetingId;
  return confInstanceMgr_->LaunchConf(item, options, outResult);
}

// A return of 0 from the check means nothing was launched and outResult was not written.
int CQVPTApp::JoinByMeetingId(const Hux::CStringW& meetingId, int& outResult) {
  if (!webService_ || meetingId.IsEmpty()) return 0;
  return JoinLocalShareMeeting(meetingId, 0, outResult);
}

// Zero stands for no number here, and the empty id passed on makes the shared routine choose the
// join by number.
int CQVPTApp::JoinByMeetingNumber(int64_t meetingNumber, int& outResult) {
  if (!webService_ || meetingNumber == 0) return 0;
  return JoinLocalShareMeeting(Hux::CStringW(), meetingNumber, outResult);
}

int CQVPTApp::VerifyMeetingNumber(int64_t meetingNumber, Hux::CStringW& outRequestId) {
  if (!webService_ || meetingNumber == 0) return 0;
  // The service takes the number as decimal text, so 123 is sent as "123"; the id argument before
  // it is left empty.
  return static_cast<int>(
      webService_->Iface3()->VerifyMeeting(Hux::CStringW(), Hux::Int64ToStringW(meetingNumber), outRequestId));
}

int CQVPTApp::LaunchWithRecord(const LaunchParameters& record) {
  // The dispatcher gets a copy, so the caller's const record stays unchanged. The three flags it
  // fills are needed only for the call and are dropped afterwards.
  LaunchParameters copy = record;
  int withLogin = 0, schedule = 0, start = 0;
  return DispatchLaunchParameters(copy, withLogin, schedule, start);
}

pt_media::IPTMediaAPI* CQVPTApp::GetMediaAPI() { return mediaAPI_.get(); }
void CQVPTApp::SetConfState(int state) { confInstanceMgr_->SetExternalConfState(state); }
void CQVPTApp::NotifyStep(int step) {
  if (uiSink_) uiSink_->OnLocalShareStatus(step);
}
void CQVPTApp::UserStop() { LeaveMeeting(Hux::CStringW(), u"User Stop"); }
// The application itself implements the logger interface. The pointer is valid only as long as the
// application object and must not be deleted by the caller.
IPTMonitorLogger* CQVPTApp::GetTracker() { return this; }
Hux::CStringW& CQVPTApp::GetMatchText(Hux::CStringW& out) { return out = accountManager_->GetAccountText12(); }

// The bridge's requests go to the preloaded meeting process through the meeting-process manager.
int CQVPTApp::SendMediaAPIRequest(const MediaAPIRequest& request, Hux::CStringW& outRequestId) {
  // Without the manager the answer is 0 and outRequestId is left untouched.
  return confInstanceMgr_ ? confInstanceMgr_->SendMediaAPIRequest(request, outRequestId) : 0;
}

int CQVPTApp::StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag,
                            Hux::CStringW& outRequestId) {
  return webService_ ? webService_->StartDownload(url, localPath, flag, outRequestId) : 0;
}

// Gives the unread count of the session with this id. A result of 0 can also mean that there is no
// such session or no manager yet.
intptr_t CQVPTApp::GetXmppBuddyValue(const Hux::CStringW& id) {
  IQVXIMSession* session = ptXmppMgr_ ? ptXmppMgr_->FindSession(id) : nullptr;
  return session ? session->GetUnreadCount() : 0;
}

void CQVPTApp::ScheduleDataHelperRefresh() {
  if (dataHelper_) dataHelper_->ScheduleRefresh(0);
}

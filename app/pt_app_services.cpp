#include "app/pt_app.h"
#include "chat_transport/im_session.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "maintenance/auto_updata_mgr.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/zar_media_api.h"
#include "messenger/messenger.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/ab_contacts_helper.h"

using namespace QV_webservice;
using namespace localshare_service;
using namespace pt_media;

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

// While an upgrade is required the service refuses the list: the user is offered the update instead.
int CQVPTApp::FetchPingList(Hux::CStringW& outRequestId) {
  if (!webService_) return 0;
  if (upgradeRequired_) {
    autoUpdateMgr_->OnUserCheckForUpdate();
    return 0;
  }
  return webService_->RequestPingList(outRequestId, 0);
}

int CQVPTApp::GetRegisteredPhone(Hux::CStringW& number, Hux::CStringW& second) {
  number = abContactsHelper_ ? abContactsHelper_->GetPendingNumber() : Hux::CStringW();
  second = abContactsHelper_ ? abContactsHelper_->GetRegisteredNumber() : Hux::CStringW();
  return 1;
}

int CQVPTApp::ProductOp0() { return 0; }

void CQVPTApp::OnPellwayLoginEvent63(intptr_t, intptr_t) { }
void CQVPTApp::OnPellwayLoginEvent64(intptr_t, const void*) { }
void CQVPTApp::OnPellwayLoginOp2(intptr_t) { }
void CQVPTApp::MergePellwayMeetingHistory(const Hux::CStringW&) { }
void CQVPTApp::OnPellwayLoginEvent65(intptr_t) { }

void CQVPTApp::OnGoogleTokenRefreshed(void*, int errorCode, const Hux::CStringW& accessToken,
                                      const Hux::CStringW& refreshToken, uint32_t lifetimeSeconds, intptr_t) {
  HandleGoogleTokenRefreshed(errorCode, accessToken, refreshToken, lifetimeSeconds);
}
void CQVPTApp::OnGoogleAccessToken(void*, int errorCode, const Hux::CStringW& accessToken) {
  HandleGoogleAccessToken(errorCode, accessToken);
}
void CQVPTApp::OnGoogleUserProfile(void*, int errorCode, const void* profileRecord) {
  HandleGoogleUserProfile(errorCode, static_cast<const GoogleAccountInfo*>(profileRecord));
}

void CQVPTApp::OnXmppMicroServiceEvent(const Hux::CStringW& requestId, int32_t code, const Hux::CStringA* reply) {
  if (messenger_) messenger_->OnQueryMessagesReply(requestId, code, reply);
}
void CQVPTApp::GetXmppUserId(Hux::CStringW&) { }
int CQVPTApp::GetXmppToken(Hux::CStringA&) { return 0; }
int CQVPTApp::RequestXmppToken(Hux::CStringW&) { return 0; }
int CQVPTApp::CheckMessengerValue(intptr_t, intptr_t) { return 0; }

int CQVPTApp::QueryRoomAddress(const Hux::CStringW&, Hux::CStringW&) { return 0; }
int CQVPTApp::JoinByMeetingId(const Hux::CStringW&, int&) { return 0; }
int CQVPTApp::JoinByMeetingNumber(int64_t, int&) { return 0; }
int CQVPTApp::VerifyMeetingNumber(int64_t, Hux::CStringW&) { return 0; }
int CQVPTApp::LaunchWithRecord(const LaunchParameters&) { return 0; }
pt_media::IPTMediaAPI* CQVPTApp::GetMediaAPI() { return mediaAPI_.get(); }
void CQVPTApp::SetConfState(int) { }
void CQVPTApp::NotifyStep(int) { }
void CQVPTApp::UserStop() { }
IPTMonitorLogger* CQVPTApp::GetTracker() { return this; }
Hux::CStringW& CQVPTApp::GetMatchText(Hux::CStringW& out) { return out; }

// The bridge's requests go to the preloaded meeting process through the meeting-process manager.
int CQVPTApp::SendMediaAPIRequest(const MediaAPIRequest& request, Hux::CStringW& outRequestId) {
  return confInstanceMgr_ ? confInstanceMgr_->SendMediaAPIRequest(request, outRequestId) : 0;
}

int CQVPTApp::StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag,
                            Hux::CStringW& outRequestId) {
  return webService_ ? webService_->StartDownload(url, localPath, flag, outRequestId) : 0;
}

intptr_t CQVPTApp::GetXmppBuddyValue(const Hux::CStringW& id) {
  IQVXIMSession* session = ptXmppMgr_ ? ptXmppMgr_->FindSession(id) : nullptr;
  return session ? session->GetUnreadCount() : 0;
}

void CQVPTApp::ScheduleDataHelperRefresh() {
  if (dataHelper_) dataHelper_->ScheduleRefresh(0);
}

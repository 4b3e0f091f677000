#include <memory>

#include "meetings/meeting_start_request.h"
#include "app/pt_app.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/string_convert.h"
#include "maintenance/os_helpers.h"
#include "meetings/conf_instance_mgr.h"
#include "messenger_files/link_crawler_impl.h"
#include "qv_webservice/web_service_api.h"
#include "qvx_xmpp/session_records.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "sync/call_history_mgr_imp.h"
#include "sync/notification_setting_mgr_impl.h"

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

using namespace ns_kelu_messager;

namespace {
// The messenger's account kind: the chat session's credential and user come from the signed-in account.
constexpr int kMessengerAccountKind = 1;
constexpr int64_t kMessengerClientCode = 7415;
// The data helper's state without a data helper.
constexpr int kNoDataHelperState = 2;
// Busy states of the meeting-process manager: a meeting starting or running.
constexpr int kConfBusyStarting = 1;
constexpr int kConfBusyInMeeting = 2;
}  // namespace

int CQVPTApp::IsProfileStampOlderThanADay() { return accountManager_->IsStampOlderThanADay(); }
// Kind 1 is the chat password the sign-in named; every other kind the account text.
Hux::CStringW& CQVPTApp::GetMyAccountText(Hux::CStringW& out, int kind) {
  return out = kind == kMessengerAccountKind ? accountManager_->GetXmppUserId() : accountManager_->GetAccountText();
}
Hux::CStringW& CQVPTApp::GetPendingPhoneNumber(Hux::CStringW& out) {
  return out = abContactsHelper_ ? abContactsHelper_->GetPendingNumber() : Hux::CStringW();
}
// Kind 1 is the chat user (the messenger jid); other kinds ask the address-book store for the own phone
// number, and there is no such store on this platform.
Hux::CStringW& CQVPTApp::GetMyMessengerIdOrPhone(Hux::CStringW& out, int kind) {
  if (kind == kMessengerAccountKind) return out = accountManager_->GetMessengerJid();
  out.Empty();
  return out;
}
Hux::CStringW& CQVPTApp::GetMyFirstName(Hux::CStringW& out) { return out = accountManager_->GetFirstName(); }
Hux::CStringW& CQVPTApp::GetMyLastName(Hux::CStringW& out) { return out = accountManager_->GetLastName(); }
Hux::CStringW& CQVPTApp::GetMySmallAvatarUrl(Hux::CStringW& out) { return out = accountManager_->GetSmallAvatarUrl(); }
Hux::CStringW& CQVPTApp::GetMyLocalAvatarFile(Hux::CStringW& out) {
  return out = accountManager_->GetLocalAvatarFile();
}
Hux::CStringW& CQVPTApp::GetMyLoginName(Hux::CStringW& out) { return out = accountManager_->GetLoginName(); }
QV_webservice::IKeluFileService* CQVPTApp::CallWebServiceOp27() {
  return webService_ ? webService_->GetFileService() : nullptr;
}
IE2ECryptoService* CQVPTApp::GetCryptoService() { return webService_ ? webService_->GetCryptoService() : nullptr; }
QV_webservice::IWebServiceIface9* CQVPTApp::GetWebRequestService() {
  return webService_ ? webService_->Iface9() : nullptr;
}
// The reply arrives at sink slot 47 and is matched against the id the module writes here.
int CQVPTApp::RequestWebServiceOp25() {
  if (!webService_) return 0;
  return webService_->Iface2()->RequestMessengerToken(accountManager_->GetXmppUserId(), pendingWebRequestIds_[0]);
}
int CQVPTApp::DownloadFile(const Hux::CStringW& url, const Hux::CStringW& path, int flag, Hux::CStringW& requestId) {
  return webService_ ? webService_->StartDownload(url, path, flag, requestId) : 0;
}

// A meeting with one chat contact; the request belongs to the meeting-process manager only once it started.
int CQVPTApp::StartMeetingFromMessenger(int video, const Hux::CStringW& peerJid, const Hux::CStringW& name,
                                        const Hux::CStringW& email, const Hux::CStringW& phone, int64_t b, int64_t,
                                        int callKind) {
  if (peerJid.IsEmpty()) return kMeetingLeaveFailed;
  auto request = std::make_unique<MeetingStartRequest>();
  request->SetVideo(video);
  request->SetChatJid(peerJid);
  request->AddInvitee(name, peerJid, email, phone);
  return HandOverStartRequest(std::move(request), b, callKind);
}
int64_t CQVPTApp::GetMessengerClientCode() { return kMessengerClientCode; }
int CQVPTApp::ReturnZeroAfterTextCheck(const Hux::CStringW&) { return 0; }
// The system proxies of a URL: each entry of the module's query is (type, host, port, user, password).
int CQVPTApp::CallWebServiceIface4Op2(const Hux::CStringA& url, std::vector<ProxyRecord>& out) {
  if (!webService_) return 0;
  std::vector<QV_webservice::WebServiceEntry> entries;
  const int answer = webService_->Iface4()->QueryEntries(reinterpret_cast<QV_webservice::Value>(&url), &entries);
  if (answer != 1) return answer;
  for (const QV_webservice::WebServiceEntry& entry : entries) {
    ProxyRecord proxy;
    proxy.type = entry.value1;
    proxy.host = Hux::FromUtf8(entry.text1);
    proxy.port = entry.value2;
    proxy.user = Hux::FromUtf8(entry.text2);
    proxy.password = Hux::FromUtf8(entry.text3);
    out.push_back(proxy);
  }
  return answer;
}
int CQVPTApp::CallWebServiceIface4Op4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) {
  if (!webService_ || !first) return 0;
  return static_cast<int>(webService_->Iface4()->Op4(*static_cast<QV_webservice::Value*>(first), a, b, c, d));
}
// The texts travel as the module's values; only its own answer is read.
int CQVPTApp::CallWebServiceOp52(const Hux::CStringW& text, Hux::CStringW& out1, Hux::CStringW& out2) {
  if (!webService_) return 0;
  return static_cast<int>(webService_->Op52(reinterpret_cast<QV_webservice::Value>(&text),
                                            reinterpret_cast<QV_webservice::Value>(&out1),
                                            reinterpret_cast<QV_webservice::Value>(&out2)));
}

int CQVPTApp::IsBusyInMeeting(int flag) {
  const int state = confInstanceMgr_->GetConfBusyState();
  if (state == kConfBusyStarting || state == kConfBusyInMeeting) return 1;
  if (flag || !meetingMgr_) return 0;
  int kind = 0;
  int busy = 0;
  return meetingMgr_->IsInMeetingNow(kind, busy) ? busy : 0;
}
const Hux::CStringW& CQVPTApp::GetProfileText37() { return accountManager_->GetProfileText37Ref(); }
const Hux::CStringW& CQVPTApp::GetProfileText38() { return accountManager_->GetProfileText38Ref(); }
const Hux::CStringW& CQVPTApp::GetProfileText39() { return accountManager_->GetProfileText39Ref(); }
int CQVPTApp::GetPolicyBit60() { return accountManager_->GetOption1Bit60Value(); }
int CQVPTApp::GetPolicyBit9() { return accountManager_->GetOption2Bit9Value(); }
int CQVPTApp::GetPolicyBit14() { return accountManager_->GetOption2Bit14Value(); }
int CQVPTApp::GetPolicyBit52() { return accountManager_->GetOption2Bit52Value(); }
// The operating-system user's identity, read once per process.
Hux::CStringW CQVPTApp::GetWindowsUserSid() { return GetWindowsUserSidText(); }
Hux::CStringW CQVPTApp::GetClientGUID() { return confInstanceMgr_->GetClientGUID(); }
Hux::CStringW& CQVPTApp::GetProfileText24(Hux::CStringW& out) { return out = accountManager_->GetAccountText12(); }
Hux::CStringW& CQVPTApp::GetProfileText23(Hux::CStringW& out) { return out = accountManager_->GetUserId(); }
int CQVPTApp::IsProfileLoaded() { return accountManager_->IsProfileLoaded(); }
uint64_t CQVPTApp::GetAccountOptionWord2() { return static_cast<uint64_t>(accountManager_->GetOptionWord2()); }
int CQVPTApp::GetPolicyBit61() { return accountManager_->GetOption1Bit61Value(); }
void CQVPTApp::RefreshProfileViaWebService() {
  if (webService_) webService_->Iface2()->FetchProfile(Hux::CStringW());
}
// The idle minutes of the user's settings.
int CQVPTApp::GetDataHelperState() { return dataHelper_ ? dataHelper_->GetIdleMinutes() : kNoDataHelperState; }
int CQVPTApp::CallWebServiceIface4Op8(int) {
  if (!webService_) return 0;
  uint8_t scratch = 0;
  return static_cast<int>(webService_->Iface4()->Op8(&scratch));
}
int CQVPTApp::CallWebServiceIface2Op26(int64_t a, int64_t b) {
  return webService_ ? static_cast<int>(webService_->Iface2()->Op26(a, b)) : 0;
}
int CQVPTApp::CallWebServiceOp61(int64_t a, int64_t b) {
  return webService_ ? static_cast<int>(webService_->Op61(a, b)) : 0;
}
// The pending invitation travels with the chat login so the server can route its answer to this client.
void CQVPTApp::FillClientInfo(qvx_xmpp::LoginParam& record) {
  record.hostValue = pendingInvitation_.kind;
  record.clientText1 = GetClientGUIDCached();
  record.clientText2 = pendingInvitation_.text2;
  record.clientText3 = pendingInvitation_.text3;
}
ns_im_crawler::LinkCrawlerImpl* CQVPTApp::GetLinkCrawlerForMessenger() { return linkCrawler_.get(); }
ns_im_notification::NotificationSettingMgrImpl* CQVPTApp::GetNotificationSettingMgrForMessenger() {
  return notificationSettingMgr_.get();
}
CallHistoryMgrImp* CQVPTApp::GetCallHistoryMgrForMessenger() { return callHistoryMgr_.get(); }

#include "app/pt_app.h"

#include "messenger_files/link_crawler_impl.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"
#include "sync/call_history_mgr_imp.h"
#include "sync/notification_setting_mgr_impl.h"

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

using namespace ns_kelu_messager;

namespace {
// The messenger's account kind: the chat session's credential and user come from the signed-in account.
constexpr int kMessengerAccountKind = 1;
constexpr int64_t kMessengerClientCode = 7415;
}  // namespace

int CQVPTApp::IsProfileStampOlderThanADay() { return accountManager_->IsStampOlderThanADay(); }
// Kind 1 is the chat password the sign-in named; every other kind the account text.
Hux::CStringW& CQVPTApp::GetMyAccountText(Hux::CStringW& out, int kind) {
  return out = kind == kMessengerAccountKind ? accountManager_->GetXmppUserId() : accountManager_->GetAccountText();
}
Hux::CStringW& CQVPTApp::GetPendingPhoneNumber(Hux::CStringW& out) { return out; }
// Kind 1 is the chat user (the messenger jid); other kinds ask the address-book store for the own phone
// number, and there is no such store on this platform.
Hux::CStringW& CQVPTApp::GetMyMessengerIdOrPhone(Hux::CStringW& out, int kind) {
  if (kind == kMessengerAccountKind) return out = accountManager_->GetMessengerJid();
  out.Empty();
  return out;
}
Hux::CStringW& CQVPTApp::GetMyFirstName(Hux::CStringW& out) { return out; }
Hux::CStringW& CQVPTApp::GetMyLastName(Hux::CStringW& out) { return out; }
Hux::CStringW& CQVPTApp::GetMySmallAvatarUrl(Hux::CStringW& out) { return out; }
Hux::CStringW& CQVPTApp::GetMyLocalAvatarFile(Hux::CStringW& out) { return out; }
Hux::CStringW& CQVPTApp::GetMyLoginName(Hux::CStringW& out) { return out; }
QV_webservice::IKeluFileService* CQVPTApp::CallWebServiceOp27() {
  return webService_ ? webService_->GetFileService() : nullptr;
}
IE2ECryptoService* CQVPTApp::GetCryptoService() { return webService_ ? webService_->GetCryptoService() : nullptr; }
QV_webservice::IWebServiceIface9* CQVPTApp::GetWebRequestService() {
  return webService_ ? webService_->Iface9() : nullptr;
}
int CQVPTApp::RequestWebServiceOp25() { return 0; }
int CQVPTApp::DownloadFile(const Hux::CStringW& url, const Hux::CStringW& path, int flag, Hux::CStringW& requestId) {
  return webService_ ? webService_->StartDownload(url, path, flag, requestId) : 0;
}
int CQVPTApp::StartMeetingFromMessenger(int, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, int64_t, int64_t, int) { return 0; }
int64_t CQVPTApp::GetMessengerClientCode() { return kMessengerClientCode; }
int CQVPTApp::ReturnZeroAfterTextCheck(const Hux::CStringW&) { return 0; }
int CQVPTApp::CallWebServiceIface4Op2(const Hux::CStringA&, std::vector<ProxyRecord>&) { return 0; }
int CQVPTApp::CallWebServiceIface4Op4(void*, int64_t, int64_t, int64_t, int64_t) { return 0; }
int CQVPTApp::CallWebServiceOp52(const Hux::CStringW&, Hux::CStringW&, Hux::CStringW&) { return 0; }
int CQVPTApp::IsBusyInMeeting(int) { return 0; }
const Hux::CStringW& CQVPTApp::GetProfileText37() { static const Hux::CStringW kEmpty; return kEmpty; }
const Hux::CStringW& CQVPTApp::GetProfileText38() { static const Hux::CStringW kEmpty; return kEmpty; }
const Hux::CStringW& CQVPTApp::GetProfileText39() { static const Hux::CStringW kEmpty; return kEmpty; }
int CQVPTApp::GetPolicyBit60() { return 0; }
int CQVPTApp::GetPolicyBit9() { return 0; }
int CQVPTApp::GetPolicyBit14() { return 0; }
int CQVPTApp::GetPolicyBit52() { return 0; }
Hux::CStringW CQVPTApp::GetWindowsUserSid() { return {}; }
Hux::CStringW CQVPTApp::GetClientGUID() { return {}; }
Hux::CStringW& CQVPTApp::GetProfileText24(Hux::CStringW& out) { return out; }
Hux::CStringW& CQVPTApp::GetProfileText23(Hux::CStringW& out) { return out; }
int CQVPTApp::IsProfileLoaded() { return 0; }
uint64_t CQVPTApp::GetAccountOptionWord2() { return 0; }
int CQVPTApp::GetPolicyBit61() { return 0; }
void CQVPTApp::RefreshProfileViaWebService() { }
int CQVPTApp::GetDataHelperState() { return 0; }
int CQVPTApp::CallWebServiceIface4Op8(int) { return 0; }
int CQVPTApp::CallWebServiceIface2Op26(int64_t, int64_t) { return 0; }
int CQVPTApp::CallWebServiceOp61(int64_t, int64_t) { return 0; }
void CQVPTApp::FillClientInfo(qvx_xmpp::LoginParam&) { }
ns_im_crawler::LinkCrawlerImpl* CQVPTApp::GetLinkCrawlerForMessenger() { return linkCrawler_.get(); }
ns_im_notification::NotificationSettingMgrImpl* CQVPTApp::GetNotificationSettingMgrForMessenger() { return notificationSettingMgr_.get(); }
void CQVPTApp::HandleServerPush(const ServerPushRecord&) { }
CallHistoryMgrImp* CQVPTApp::GetCallHistoryMgrForMessenger() { return callHistoryMgr_.get(); }

// Stored-account queries, the legacy chat's avatar refresh and the profile's schedule-for list and option
// bits, as the user interface and the facade reach them.

#include "app/pt_app.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "kelu_data/account_store.h"
#include "maintenance/auto_updata_mgr.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int32_t kAccountType3 = 3;

// The cast to unsigned makes the shift bring in zeros even when the word is negative. The bit must
// lie in 0 to 63, since a larger shift is undefined. With word 0x10000000 and bit 28 the shift
// leaves 1, so the answer is true; bit 27 leaves 2, whose lowest bit is 0, so it is false.
bool Bit(int64_t word, int bit) { return ((static_cast<uint64_t>(word) >> bit) & 1u) != 0; }

}  // namespace

// Without a stored account the fresh record's defaults answer (value 14 is 0, value 16 is 1).
int CQVPTApp::IsAccountValue16Zero(int) {
  // The unnamed argument is ignored. The read's own result is not checked, so without a stored
  // account value 16 stays at its default 1 and the answer is 0.
  UserAccountInfo info;
  accountManager_->ReadStoredAccount(info);
  return info.accountValue16 == 0 ? 1 : 0;
}
// The default 0 of value 14 differs from 3, so a missing account answers 0, the same as an account
// of another type.
int CQVPTApp::IsAccountType3() {
  UserAccountInfo info;
  accountManager_->ReadStoredAccount(info);
  return info.accountValue14 == kAccountType3 ? 1 : 0;
}
// A 0 is ambiguous for the caller: it is either a stored value of 0 or the default of a record
// that was never filled.
int CQVPTApp::GetAccountValue14() {
  UserAccountInfo info;
  accountManager_->ReadStoredAccount(info);
  return info.accountValue14;
}
int CQVPTApp::GetStoredWebTokens(Hux::CStringW& a, Hux::CStringW& b) {
  return accountManager_->GetStoredWebTokens(a, b);
}

// The current time is taken here and handed on with the request, so the manager gets the moment of
// this call. Without a chat manager nothing is asked and the answer is 0.
int CQVPTApp::RefreshXmppBuddyAvatar(IQVXBuddyItem* buddy, int value) {
  if (!ptXmppMgr_) return 0;
  return ptXmppMgr_->RefreshBuddyAvatar(buddy, value, Hux::Time::Now());
}

int CQVPTApp::IsPTXmppConnected() { return ptXmppMgr_ && ptXmppMgr_->IsReconnectTimerDue() ? 1 : 0; }

int CQVPTApp::GetScheduleForUserCount() { return accountManager_->GetScheduleForUserCount(); }
// The argument order turns round on the way: the manager takes the index first and the record to
// fill second.
int CQVPTApp::GetScheduleForUser(AccountUserItem& out, int index) {
  return accountManager_->GetScheduleForUser(index, out);
}
int CQVPTApp::IsProfileOptionBit28() { return Bit(accountManager_->GetOptionWord1(), 28) ? 1 : 0; }

// The Google calendar operations carry the Google-linked account first and an out text that is not read.
QV_webservice::IKeluGoogleAPI* CQVPTApp::CalendarAPI() { return webService_ ? webService_->GetGoogleAPI() : nullptr; }
// A null API, from a missing web service or from the service itself, ends in 0 before the linked
// account is read. The out text dies with the call, so the caller learns only the returned number.
// Op4 to Op7 follow the same pattern.
intptr_t CQVPTApp::CallCalendarAPIOp3(intptr_t a) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp3(accountManager_->GetGoogleLinkedString(), a, out) : 0;
}
intptr_t CQVPTApp::CallCalendarAPIOp4(const Hux::CStringW& text) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp4(accountManager_->GetGoogleLinkedString(), text, out) : 0;
}
intptr_t CQVPTApp::CallCalendarAPIOp5(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp5(accountManager_->GetGoogleLinkedString(), a, b, c, d, e, f, out) : 0;
}
intptr_t CQVPTApp::CallCalendarAPIOp6(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                                      intptr_t g) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp6(accountManager_->GetGoogleLinkedString(), a, b, c, d, e, f, g, out) : 0;
}
intptr_t CQVPTApp::CallCalendarAPIOp7(intptr_t a, intptr_t b) {
  QV_webservice::IKeluGoogleAPI* api = CalendarAPI();
  Hux::CStringW out;
  return api ? api->CalendarOp7(accountManager_->GetGoogleLinkedString(), a, b, out) : 0;
}

// The pointer is borrowed: the account manager stays owned by this object, so callers must not
// delete it or keep it beyond the manager's life.
IQVXPTUserProfile* CQVPTApp::GetUserProfile() { return accountManager_.get(); }

// ---- Web-service relays of the UI's facade: each answers 0 without the web-service module. ----

using WsValue = QV_webservice::Value;

WsValue CQVPTApp::CallWebServiceIface3Op0(WsValue a, WsValue b) {
  return webService_ ? webService_->Iface3()->Op0(a, b, 0, Hux::CStringW()) : 0;
}
// Differs from CallWebServiceIface3Op0 only in the third argument, 1 here and 0 there.
WsValue CQVPTApp::CallWebServiceIface3Op0Flag(WsValue a, WsValue b) {
  return webService_ ? webService_->Iface3()->Op0(a, b, 1, Hux::CStringW()) : 0;
}
WsValue CQVPTApp::CallWebServiceIface3Op9(WsValue a) {
  return webService_ ? webService_->Iface3()->Op9(a, Hux::CStringW()) : 0;
}
WsValue CQVPTApp::CallWebServiceIface3Op13(WsValue a, WsValue b) {
  return webService_ ? webService_->Iface3()->Op13(a, b, Hux::CStringW()) : 0;
}
// Goes to VerifyMeeting rather than to a numbered operation, and drops the text that the call may
// leave in the local.
WsValue CQVPTApp::CallWebServiceIface3Op7(const Hux::CStringW& a, const Hux::CStringW& b) {
  if (!webService_) return 0;
  Hux::CStringW unused;
  return webService_->Iface3()->VerifyMeeting(a, b, unused);
}
// Makes the same Op3 call as CallWebServiceIface2Op3, with the same arguments in the same order.
WsValue CQVPTApp::CallWebServiceIface2Op3Primary(WsValue a, WsValue b, WsValue c, WsValue d) {
  if (!webService_) return 0;
  Hux::CStringW empty;
  return webService_->Iface2()->Op3(a, b, c, d, Hux::CStringW(), empty);
}
WsValue CQVPTApp::CallWebServiceIface4Op3(WsValue a, WsValue b, WsValue c, WsValue d, WsValue e, WsValue f) {
  return webService_ ? webService_->Iface4()->Op3(a, b, c, d, e, f) : 0;
}
WsValue CQVPTApp::CallWebServiceIface4Op6(WsValue a, WsValue b, WsValue c, WsValue d, WsValue e) {
  return webService_ ? webService_->Iface4()->Op6(a, b, c, d, e) : 0;
}
WsValue CQVPTApp::CallWebServiceIface2Op3(WsValue a, WsValue b, WsValue c, WsValue d) {
  if (!webService_) return 0;
  Hux::CStringW unused;
  return webService_->Iface2()->Op3(a, b, c, d, Hux::CStringW(), unused);
}
WsValue CQVPTApp::CallWebServiceIface2Op4(WsValue a, WsValue b, WsValue c) {
  if (!webService_) return 0;
  Hux::CStringW unused;
  return webService_->Iface2()->Op4(a, b, c, unused);
}
WsValue CQVPTApp::CallWebServiceIface2Op5(WsValue a) {
  if (!webService_) return 0;
  Hux::CStringW unused;
  return webService_->Iface2()->Op5(a, unused);
}

// A 1 means only that the request was handed over, because Op16's own result is dropped. Without
// the module or a usable account nothing is sent.
int CQVPTApp::RequestWebServiceOp16() {
  if (!webService_ || !HasUsableAccount()) return 0;
  Hux::CStringW unused;
  webService_->Iface2()->Op16(unused);
  return 1;
}

// The outputs are written only from a non-empty answer of 1.
int CQVPTApp::QueryWebServiceEntry(WsValue a, int& outInt1, Hux::CStringA& outText1, int& outInt2,
                                   Hux::CStringA& outText2, Hux::CStringA& outText3) {
  // The service's answer is returned as it came, so 1 with an empty list still returns 1 and
  // leaves the outputs untouched. Callers should set the outputs beforehand to tell that case
  // apart. Of several entries only the first is copied.
  if (!webService_) return 0;
  std::vector<QV_webservice::WebServiceEntry> entries;
  const int answer = webService_->Iface4()->QueryEntries(a, &entries);
  if (answer == 1 && !entries.empty()) {
    const QV_webservice::WebServiceEntry& first = entries.front();
    outInt1 = first.value1;
    outText1 = first.text1;
    outInt2 = first.value2;
    outText2 = first.text2;
    outText3 = first.text3;
  }
  return answer;
}

// The meeting processes take the credentials too, whether or not the web service exists.
int CQVPTApp::SubmitProxyAuth(int proxyType, const Hux::CStringW& server, int port, const Hux::CStringW& user,
                              const Hux::CStringW& password) {
  // The web service's result is dropped, and the caller gets the broadcast's. The proxy type goes
  // to the web service alone; the broadcast carries just server, port and credentials.
  if (webService_) webService_->Iface4()->SubmitProxyAuth(proxyType, server, port, user, password, 1);
  return confInstanceMgr_->BroadcastProxyAuth(server, port, user, password, 0);
}

int CQVPTApp::CheckForUpdate(int flag, int& outReady) {
  // Readiness is asked before a check is started, so outReady reflects the state ahead of that
  // check. With flag 0 no check starts and the answer is 1.
  autoUpdateMgr_->IsPackageReady(outReady);
  return flag ? autoUpdateMgr_->CheckForUpdate(0, 0) : 1;
}

// Mode 0 asks the running meeting first, mode 1 keeps the request for the next meeting; other modes do nothing.
int CQVPTApp::OpenMeetingSettings(int value, int tab, int mode) {
  // The tab moves to the last place, and the mode is turned round: mode 0 passes 1, mode 1 passes
  // 0. The return is 0 in each case, so it tells the caller nothing about the outcome.
  if (mode == 0 || mode == 1) ShowMeetingSettings(value, mode == 0 ? 1 : 0, tab);
  return 0;
}

int CQVPTApp::SendInviteWindowStatus(intptr_t window, int messageKind, intptr_t a, intptr_t b) {
  return confInstanceMgr_->SendInviteWindowStatus(window, messageKind, a, b);
}

void CQVPTApp::NotifyForceUpdateState(int value) {
  constexpr int kForceUpdateEvent = 17;
  // Without a sink the event is dropped, not queued for a later one.
  if (uiSink_) uiSink_->OnPTAppEventEx(kForceUpdateEvent, value, nullptr);
}

int CQVPTApp::OpenBillingPage() {
  constexpr int kUrlKindBilling = 5;
  Hux::CStringW url;
  BuildBillingPlanURL(url);
  OpenURL(kUrlKindBilling, url);
  // The 1 is fixed: OpenURL's result is not looked at, so it does not prove that the page opened.
  return 1;
}

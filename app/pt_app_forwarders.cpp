// The UI's facade operations that only pass a call on: to the web service, the user profile and the active
// meeting item. Each answers 0, null or an empty text while its target is missing.

#include "app/pt_app.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/local_share_service.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int64_t Bit(int n) { return int64_t{1} << n; }

int HasBit(int64_t word, int n) { return (word & Bit(n)) ? 1 : 0; }

}  // namespace

using WsValue = QV_webservice::Value;

WsValue CQVPTApp::CallWebServiceIface8Op0(WsValue a, WsValue b) {
  return webService_ ? webService_->Iface8()->Op0(a, b) : 0;
}

WsValue CQVPTApp::CallWebServiceOp47() {
  if (!webService_) return 0;
  Hux::CStringW unused;
  return webService_->RequestPingList(unused, 1);
}

WsValue CQVPTApp::CallWebServiceIface8Op1() { return webService_ ? webService_->Iface8()->Op1() : 0; }

localshare_service::CLocalShareService* CQVPTApp::GetLocalShareService() {
  return localshare_service::CLocalShareService::GetInstance();
}

WsValue CQVPTApp::CallWebServiceIface2Op31(WsValue a, WsValue b) {
  return webService_ ? webService_->Iface2()->Op31(a, b) : 0;
}
WsValue CQVPTApp::CallWebServiceIface2Op32(WsValue a, WsValue b) {
  return webService_ ? webService_->Iface2()->Op32(a, b) : 0;
}
WsValue CQVPTApp::CallWebServiceIface2Op33(WsValue a, WsValue b, WsValue c) {
  return webService_ ? webService_->Iface2()->Op33(a, b, c) : 0;
}

int CQVPTApp::GetProfileValue73() { return accountManager_->GetProfileList73Count(); }
int CQVPTApp::CallProfileOp74(int index, ProfileItem73& item) {
  return accountManager_->GetProfileList73Item(index, item);
}

// The module writes the new request id into the pending id; the result comes back at sink slot 53.
int CQVPTApp::UploadProfilePicture(const Hux::CStringW& path) {
  if (path.IsEmpty() || !webService_) return 0;
  return webService_->Iface2()->UploadProfilePicture(path, pendingPictureUploadId_);
}

// The result comes back at sink slot 54.
int CQVPTApp::UpdateUserName(const Hux::CStringW& first, const Hux::CStringW& last) {
  if (!webService_) return 0;
  return webService_->Iface2()->UpdateUserName(first, last, pendingNameUpdateId_);
}

int CQVPTApp::IsFeatureBit12() {
  if (MeetingItem* item = confInstanceMgr_->GetActiveMeetingItem()) {
    if (HasBit(item->GetOptionWord(), 12)) return 1;
  }
  return HasBit(accountManager_->GetOptionWord1(), 12);
}

int CQVPTApp::IsProfileOptionBit20() { return HasBit(accountManager_->GetOptionWord1(), 20); }
int CQVPTApp::IsProfileOptionBit0() { return HasBit(accountManager_->GetOptionWord1(), 0); }
int CQVPTApp::IsProfileOptionBit31() { return HasBit(accountManager_->GetOptionWord1(), 31); }
int CQVPTApp::IsProfileOptionBit56() { return HasBit(accountManager_->GetOptionWord1(), 56); }
int CQVPTApp::IsProfileOptionBit57() { return HasBit(accountManager_->GetOptionWord1(), 57); }

int CQVPTApp::IsMeetingOptionBit36() {
  MeetingItem* item = confInstanceMgr_->GetActiveMeetingItem();
  return item ? HasBit(item->GetOptionWord(), 36) : 0;
}

// The result comes back at sink slot 67, matched against this id.
WsValue CQVPTApp::CallWebServiceIface2Op24(WsValue a, WsValue b) {
  return webService_ ? webService_->Iface2()->Op24(a, b, pendingIface2Op24Id_) : 0;
}

// The option may be set before start-up obtained the web service: it is looked up first then.
void CQVPTApp::SetWebServiceOption54(WsValue value) {
  if (!webService_) webService_ = FindWebServiceModule();
  if (webService_) webService_->SetOption54(value);
}

WsValue CQVPTApp::CallWebServiceIface6Op5(WsValue a, WsValue b, WsValue c, WsValue d,
                                          const std::vector<Hux::CStringW>* list, WsValue e) {
  return webService_ ? webService_->Iface6()->Op5(a, b, c, d, list, e) : 0;
}

WsValue CQVPTApp::CallWebServiceIface6Op5List(WsValue a, WsValue b, WsValue c, WsValue d, WsValue e) {
  if (!webService_) return 0;
  const std::vector<Hux::CStringW> empty;
  return webService_->Iface6()->Op5(a, b, c, d, &empty, e);
}

int CQVPTApp::IsProfileOp89Allowed() { return IsAccountValue16Zero(1) && accountManager_->IsOption2Bit18Set() ? 1 : 0; }
int CQVPTApp::GetProfileValue90() { return accountManager_->IsOption2Bit19Clear(); }
int CQVPTApp::GetProfileValue91() { return accountManager_->IsOption2Bit21Set(); }

// The room device's call command and the running meeting's operation 3 go to the meeting processes.
void CQVPTApp::SendRoomDeviceCallCommand(int command) { confInstanceMgr_->SendLogitechDeviceCommand(command); }
int CQVPTApp::CallActiveConfOp3(const Hux::CStringW& meetingId, int64_t meetingNumber, int status) {
  return confInstanceMgr_->CallActiveConfOp3(meetingId, meetingNumber, static_cast<uint32_t>(status));
}

WsValue CQVPTApp::CallWebServiceOp57(WsValue a, WsValue b) { return webService_ ? webService_->Op57(a, b) : 0; }

// A zero flag only keeps the pair; otherwise the web service syncs it too.
int CQVPTApp::SetCachedTextAndSync(const WideTextPair& pair, int flag) {
  cachedTextPair_ = pair;
  if (!flag) return 1;
  if (!webService_) return 0;
  Hux::CStringW unused;
  return webService_->SyncTextPair(unused);
}

Hux::CStringW CQVPTApp::GetWebServiceText63() { return webService_ ? webService_->GetText63() : Hux::CStringW(); }

void CQVPTApp::ForwardToUISink34(int a, int b) {
  if (uiSink_) uiSink_->OnAppInstanceEvent(a, b);
}

Hux::CStringW CQVPTApp::GetClientGUIDForWebService() { return confInstanceMgr_->GetClientGUID(); }

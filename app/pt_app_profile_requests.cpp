// Requests about the signed-in user and this device: profile amendments, device information and the SIP
// phone status, with the application side of a profile change.

#include <memory>

#include "app/pt_app.h"
#include "messenger_files/small_records.h"
#include "hux/main_db.h"
#include "hux/string_convert.h"
#include "hux/vcard_file.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/crypto_service.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"
#include "signin/request_records.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// The meeting processes' update kind for changed options.
constexpr int kOptionsChangedUpdateKind = 4;
constexpr int kProfileChangedUIEvent = 9;
// Amendment items the web service could not take wait this long before the next try.
constexpr Hux::TimeDelta kAmendmentRetryGap = Hux::TimeDelta::FromSeconds(60);

}  // namespace

// Each request replies through its owner unless its answer is to be dropped.
class CQVPTApp::MyProfileAmendentRequest : public QV_webservice::ProfileAmendentRequest {
 public:
  explicit MyProfileAmendentRequest(CQVPTApp* app)
      : callback_(QV_webservice::HandleCallback::Bind(app, &CQVPTApp::OnProfileAmendmentReply)) {}
  int OnRequestDone() override { return ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

class CQVPTApp::MyUpdateDeviceInfoRequest : public QV_webservice::UpdateDeviceInfoRequest {
 public:
  explicit MyUpdateDeviceInfoRequest(CQVPTApp* app)
      : callback_(QV_webservice::HandleCallback::Bind(app, &CQVPTApp::OnDeviceInfoReply)) {}
  int OnRequestDone() override { return ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

class CQVPTApp::MyUpdateSIPPhoneStatusRequest : public QV_webservice::UpdateSIPPhoneStatusRequest {
 public:
  explicit MyUpdateSIPPhoneStatusRequest(CQVPTApp* app)
      : callback_(QV_webservice::HandleCallback::Bind(app, &CQVPTApp::OnSIPPhoneStatusReply)) {}
  int OnRequestDone() override { return ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

// Due items join those still waiting; without a web service, or when it refuses the request, they are kept
// and tried again a minute later rather than lost.
void CQVPTApp::SendDueProfileAmendment(Hux::Time now) {
  std::vector<AmendmentItem> due;
  if (accountManager_->TakeDueDelayed(due, now)) {
    unsentAmendmentItems_.insert(unsentAmendmentItems_.end(), due.begin(), due.end());
    amendmentRetryTime_ = Hux::Time();
  }
  if (unsentAmendmentItems_.empty()) return;
  if (!amendmentRetryTime_.is_null() && amendmentRetryTime_ <= now && now - amendmentRetryTime_ < kAmendmentRetryGap) {
    return;
  }
  amendmentRetryTime_ = now;
  if (!webService_) return;
  auto request = std::make_unique<MyProfileAmendentRequest>(this);
  request->items = unsentAmendmentItems_;
  if (!webService_->Iface9()->SubmitRequest(request.get())) return;
  request.release();  // the web-service module owns it until the reply
  unsentAmendmentItems_.clear();
  amendmentRetryTime_ = Hux::Time();
}

int CQVPTApp::OnProfileAmendmentReply(MyProfileAmendentRequest* request) {
  if (!request) return 0;
  std::unique_ptr<MyProfileAmendentRequest> owned(request);
  if (owned->resultCode == 0) ApplyServerProfileAmendment(owned->amendment, Hux::CStringA());
  return 1;
}

void CQVPTApp::ApplyServerProfileAmendment(const ProfileAmendment& amendment, const Hux::CStringA& utf8Text) {
  if (!webService_) return;
  ProfileChangeFlags result;
  {
    Hux::CKeluMainDBTransactionBlock block(nullptr);
    if (uiSink_) {
      Hux::CStringA text = utf8Text;
      if (text.IsEmpty()) {
        if (IE2ECryptoService* crypto = webService_->GetCryptoService())
          crypto->FormatProfileAmendment(&amendment, text);
      }
      const Hux::CStringW wide = Hux::A2BT<Hux::kCodePageUtf8, char16_t, char>(text);
      uiSink_->OnProfileAmendment(wide.c_str(), const_cast<ProfileAmendment*>(&amendment));
    }
    accountManager_->ApplyProfileAmendment(amendment, result);
    SyncRoomSystemFlag();
    if (result.avatarChanged) {
      const Hux::CStringW url = accountManager_->GetLargeAvatarUrl();
      if (url.IsEmpty()) {
        SetMyAvatarFile(Hux::CStringW());
      } else {
        const Hux::CStringW file = Hux::KLGetVCardFileName(GetLoginType(), accountManager_->GetUserId(), 0);
        webService_->StartDownload(url, file, 0, ownAvatarDownloadId_);
      }
    }
  }
  if (result.optionsChanged) {
    if (uiSink_) uiSink_->OnPTAppEvent(kProfileChangedUIEvent, 0);
    Hux::CStringW credential;
    confInstanceMgr_->BroadcastPTLoginInfo(kOptionsChangedUpdateKind, accountManager_->GetOptionWord1(),
                                           IsMessengerEnabled(), GetWebServiceText(credential),
                                           accountManager_->GetOptionWord2());
  }
}

int CQVPTApp::SubmitProfileAmendment(const ProfileAmendentRecord& record) {
  if (!webService_) return 0;
  if (!record.items.empty()) {
    // The profile shows the change before the server answers.
    ProfileAmendment local;
    local.items = record.items;
    ProfileChangeFlags discarded;
    accountManager_->ApplyProfileAmendment(local, discarded);
    SyncRoomSystemFlag();
  }
  Hux::CStringW out;
  return static_cast<int>(webService_->Iface8()->SubmitProfileChange(&record, out));
}

int CQVPTApp::UpdateDeviceInfo(const DeviceInfoRecord& record) {
  if (!webService_) return 0;
  auto request = std::make_unique<MyUpdateDeviceInfoRequest>(this);
  request->value = record.value;
  request->device.Assign(record.device);
  if (!webService_->Iface9()->SubmitRequest(request.get())) return 0;
  request.release();
  return 1;
}

int CQVPTApp::OnDeviceInfoReply(MyUpdateDeviceInfoRequest* request) {
  if (!request) return 0;
  std::unique_ptr<MyUpdateDeviceInfoRequest> owned(request);
  if (uiSink_) uiSink_->OnDeviceInfoReply(owned->resultCode, owned.get());
  return 1;
}

int CQVPTApp::UpdateSIPPhoneStatus(const SIPPhoneStatusRecord& record) {
  if (!webService_) return 0;
  auto request = std::make_unique<MyUpdateSIPPhoneStatusRequest>(this);
  request->status.Assign(record);
  if (!webService_->Iface9()->SubmitRequest(request.get())) return 0;
  pendingSipPhoneStatusRequest_ = request.release()->requestId;
  return 1;
}

// Only the reply to the newest request reaches the user interface; older ones are released.
int CQVPTApp::OnSIPPhoneStatusReply(MyUpdateSIPPhoneStatusRequest* request) {
  if (!request) return 0;
  std::unique_ptr<MyUpdateSIPPhoneStatusRequest> owned(request);
  if (owned->requestId != pendingSipPhoneStatusRequest_) return 1;
  pendingSipPhoneStatusRequest_.Empty();
  if (uiSink_) uiSink_->OnSIPPhoneStatus(owned->resultCode);
  return 1;
}

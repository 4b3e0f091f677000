#include "signin/web_service_sink_ext.h"

#include <cstdint>

#include "app/pt_app_vaz.h"
#include "hux/number.h"
#include "qv_webservice/web_service_api.h"

namespace {

constexpr int kLoginTypePartnerUser = 95;
constexpr int kLoginTypePartnerDevice = 96;

constexpr int kUIEventExtSignedOut = 8;
constexpr int kSignedOutPartner = 3;

// Asks the partner error text in its second form.
constexpr int kPartnerErrorTextFlag = 1;

constexpr const char16_t* kDeviceIdKey = u"com.kelu.client.corvel.deviceid";
constexpr const char16_t* kAsyncServerFeatureKey = u"com.kelu.client.corvel.AsyncServerFeatureDisable";

const char16_t* TrueFalse(int answer) { return answer == 1 ? u"true" : u"false"; }

}  // namespace

CQVPTWebServiceSinkExt::CQVPTWebServiceSinkExt() = default;
CQVPTWebServiceSinkExt::~CQVPTWebServiceSinkExt() = default;

void CQVPTWebServiceSinkExt::OnSSODomainListResult(const Hux::CStringW& requestId, int resultCode,
                                                   const QV_webservice::WebList* list) {
  if (auto* vaz = dynamic_cast<CQVPTAppVaz*>(GetPTApp()))
    vaz->PassSSODomainListToUserService(requestId, resultCode, list);
}

void CQVPTWebServiceSinkExt::OnLoginResult(const LoginResult* result) {
  auto* vaz = dynamic_cast<CQVPTAppVaz*>(GetPTApp());
  if (!vaz || !vaz->GetUISink() || !result) return;

  const int code = result->resultCode;
  const bool success = code == 0 && result->profile != nullptr;
  // Queued tasks run once per result: first on a failure, after the stock handling on success.
  if (code != 0) vaz->RunQueuedTasksA();

  QV_webservice::IQVWebServiceAPI* ws = vaz->GetWebService();
  if (!ws || success) {
    vaz->GenerateContactID();
    vaz->SendKeyValueToMeeting(kDeviceIdKey, TrueFalse(vaz->HasDeviceSerialNumber()));
  } else if (QV_webservice::IWebServicePartnerIface* partner = ws->IfacePartner()) {
    Hux::CStringW text;
    if (partner->GetPartnerErrorText(result, text, kPartnerErrorTextFlag) && !text.IsEmpty()) {
      int64_t number = 0;
      if (!Hux::StringToInt64(text, &number)) number = 0;
      vaz->SetPartnerLastResult(static_cast<int32_t>(number), Hux::CStringW());
    }
  }

  vaz->SetPartnerSignedIn(success ? 1 : 0);

  const int type = vaz->GetLoginType();
  if (code != 0 && (type == kLoginTypePartnerDevice || type == kLoginTypePartnerUser)) {
    vaz->EnterLoginStateAfterFailure();
    vaz->SyncLoginTypeToAccountMgr();
    PostUIEvent(kUIEventExtSignedOut, kSignedOutPartner);
    return;
  }

  CQVPTWebServiceSink::OnLoginResult(result);
  if (code == 0) {
    vaz->SendKeyValueToMeeting(kAsyncServerFeatureKey, TrueFalse(vaz->IsAppInstanceText3Empty()));
    vaz->RunQueuedTasksA();
  }
}

void CQVPTWebServiceSinkExt::OnNewerVersionNotice(const Hux::CStringW& requestId, int flag,
                                                  const Hux::CStringW& version, int value, Value a5, Value a6, Value a7,
                                                  Value a8, Value a9) {
  CQVPTWebServiceSink::OnNewerVersionNotice(requestId, flag, version, value, a5, a6, a7, a8, a9);
}

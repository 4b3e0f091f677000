/*
 * Adds partner steps around the stock handling of a sign-in result. Before it, a success sends the
 * contact and device data, a failure stores the partner's error number, and the signed-in flag is
 * set. A failure with login type 95 or 96 then ends here with its own sign-out event, while the
 * other results continue in CQVPTWebServiceSink::OnLoginResult. After a success code the meeting
 * process gets one more key and the queued tasks run.
 */
#include "signin/web_service_sink_ext.h"

#include <cstdint>

#include "hux/number.h"
#include "qv_webservice/web_service_api.h"
#include "signin/partner_app_services.h"
#include "signin/signin_app_services.h"

namespace {

constexpr int kLoginTypePartnerUser = 95;
constexpr int kLoginTypePartnerDevice = 96;

constexpr int kUIEventExtSignedOut = 8;
constexpr int kSignedOutPartner = 3;

// Asks the partner error text in its second form.
constexpr int kPartnerErrorTextFlag = 1;

constexpr const char16_t* kDeviceIdKey = u"com.kelu.client.corvel.deviceid";
constexpr const char16_t* kAsyncServerFeatureKey = u"com.kelu.client.corvel.AsyncServerFeatureDisable";

// Only 1 counts as true; any other answer, also a negative one, becomes "false".
const char16_t* TrueFalse(int answer) { return answer == 1 ? u"true" : u"false"; }

}  // namespace

CQVPTWebServiceSinkExt::CQVPTWebServiceSinkExt() = default;
CQVPTWebServiceSinkExt::~CQVPTWebServiceSinkExt() = default;

void CQVPTWebServiceSinkExt::OnSSODomainListResult(const Hux::CStringW& requestId, int resultCode,
                                                   const QV_webservice::WebList* list) {
  if (IPartnerAppServices* vaz = GetPartnerAppServices())
    vaz->PassSSODomainListToUserService(requestId, resultCode, list);
}

void CQVPTWebServiceSinkExt::OnLoginResult(const LoginResult* result) {
  IPartnerAppServices* vaz = GetPartnerAppServices();
  if (!vaz || !vaz->SigninServices().GetUISink() || !result) return;
  ISigninAppServices& app = vaz->SigninServices();

  const int code = result->resultCode;
  const bool success = code == 0 && result->profile != nullptr;
  // Queued tasks run once per result: first on a failure, after the stock handling on success.
  if (code != 0) vaz->RunQueuedTasksA();

  QV_webservice::IQVWebServiceAPI* ws = app.GetWebService();
  // A failure also takes this branch when there is no web-service object, because then no error
  // text can be asked for.
  if (!ws || success) {
    vaz->GenerateContactID();
    vaz->SendKeyValueToMeeting(kDeviceIdKey, TrueFalse(vaz->HasDeviceSerialNumber()));
  } else if (QV_webservice::IWebServicePartnerIface* partner = ws->IfacePartner()) {
    Hux::CStringW text;
    if (partner->GetPartnerErrorText(result, text, kPartnerErrorTextFlag) && !text.IsEmpty()) {
      int64_t number = 0;
      // Text that is not a number is stored as 0, while "2006" is stored as 2006. An empty text
      // does not get here and leaves the last result as it was.
      if (!Hux::StringToInt64(text, &number)) number = 0;
      vaz->SetPartnerLastResult(static_cast<int32_t>(number), Hux::CStringW());
    }
  }

  vaz->SetPartnerSignedIn(success ? 1 : 0);

  const int type = app.GetLoginType();
  // Returning before the stock handler means that kUIEventLoginResult is not posted and no token
  // refresh is scheduled for these two types.
  if (code != 0 && (type == kLoginTypePartnerDevice || type == kLoginTypePartnerUser)) {
    app.EnterLoginStateAfterFailure();
    app.SyncLoginTypeToAccountMgr();
    PostUIEvent(kUIEventExtSignedOut, kSignedOutPartner);
    return;
  }

  CQVPTWebServiceSink::OnLoginResult(result);
  if (code == 0) {
    vaz->SendKeyValueToMeeting(kAsyncServerFeatureKey, TrueFalse(vaz->IsAppInstanceText3Empty()));
    // Runs after the stock handler, so the tasks find the sign-in steps already done.
    vaz->RunQueuedTasksA();
  }
}

void CQVPTWebServiceSinkExt::OnNewerVersionNotice(const Hux::CStringW& requestId, int flag,
                                                  const Hux::CStringW& version, int value, Value a5, Value a6, Value a7,
                                                  Value a8, Value a9) {
  CQVPTWebServiceSink::OnNewerVersionNotice(requestId, flag, version, value, a5, a6, a7, a8, a9);
}

// The sink's own decisions: the sign-in result, the server-sent settings and the download and version
// chains. The plain relays are in web_service_sink_routing.cpp.

#include "signin/web_service_sink.h"

#include <vector>

#include "chat_transport/pt_data_helper.h"
#include "hux/main_db.h"
#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"
#include "qv_webservice/login_profile.h"
#include "signin/signin_app_services.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int kLoginTypeFacebook = 0;
constexpr int kLoginTypeGoogle = 2;
constexpr int kLoginType97 = 97;
constexpr int kLoginType98 = 98;
constexpr int kLoginTypeEmail = 100;
constexpr int kLoginTypeSSO = 101;

constexpr int kResultSuccess = 0;
constexpr int kResultNeedsAnswerA = 2006;
constexpr int kResultSSODomain = 2011;
constexpr int kResultNeedsAnswerB = 2012;
constexpr int kResultAccountGoneA = 2025;
constexpr int kResultAccountGoneB = 2026;
constexpr int kResultNetworkLike = 100068000;

constexpr int kUIEventLoginResult = 0;
constexpr int kUIEventLoginState = 7;
constexpr int kUIEventSignedOut = 8;
constexpr int kUIEventProfileChanged = 12;
constexpr int kUIEventLoginRefused = 35;

constexpr int kSignedOutWebAccount = 2;
constexpr int kSignedOutGoogle = 3;


// Groups the login types whose failed sign-in is reported to the user interface as a web account.
// Facebook (0) and Google (2) answer false and take other branches in OnLoginResult.
bool IsWebAccountType(int type) {
  return type == kLoginTypeEmail || type == kLoginTypeSSO || type == kLoginType98 || type == kLoginType97;
}

}  // namespace

CQVPTWebServiceSink::CQVPTWebServiceSink() = default;
CQVPTWebServiceSink::~CQVPTWebServiceSink() = default;

// 100 gives 0 and 4999 gives 4899, so both pass; 5000 gives 4900 and 99 wraps to 4294967295, so
// both fail. -1 has its own test because it would wrap to 4294967195 and fail as well.
bool CQVPTWebServiceSink::IsNetworkErrorCode(int code) {
  if (code == 0) return false;
  if (code == -1) return true;
  // One unsigned comparison: negative codes wrap far above the range.
  return static_cast<uint32_t>(code) - 100u <= 4899u;
}

void CQVPTWebServiceSink::PostUIEvent(int eventId, intptr_t param) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app) return;
  if (IQVPTAppUISink* ui = app->GetUISink()) ui->OnPTAppEvent(eventId, param);
}

// Splits at ';' and then at the first '=' of each item: "a=1; b = x=y ;c" stores "a" as "1" and
// "b" as "x=y" and drops "c". An item with an empty value is skipped, so it cannot clear a setting
// stored earlier.
void CQVPTWebServiceSink::ParseSettingsString(const Hux::CStringW& text) {
  if (text.IsEmpty()) return;
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return;
  const int length = text.GetLength();
  int pos = 0;
  while (pos < length) {
    int end = text.Find(u';', pos);
    if (end < 0) end = length;
    const Hux::CStringW item = text.Mid(pos, end - pos);
    // When the last item has no ';', end equals length, so pos becomes length + 1 and the loop
    // ends.
    pos = end + 1;

    Hux::CStringW key = item;
    Hux::CStringW value;
    const int eq = item.Find(u'=');
    if (eq >= 0) {
      key = item.Left(eq);
      value = item.Mid(eq + 1);
    }
    key.Trim();
    value.Trim();
    if (key.IsEmpty() || value.IsEmpty()) continue;
    store->WriteText(key.c_str(), value.c_str(), Hux::kPropSectionKeluChat, 0);
  }
}

void CQVPTWebServiceSink::OnLoginResult(const LoginResult* result) {
  ISigninAppServices* app = GetSigninAppServices();
  // Without a UI sink the whole result is dropped, not only its events: no settings are stored and
  // the login state stays.
  if (!app || !app->GetUISink() || !result) return;

  // Lives until the function returns, so the settings, the profile steps and the UI events below
  // all run within its scope.
  Hux::CKeluMainDBTransactionBlock transaction;
  CQVPTDataHelper* dataHelper = app->GetPTDataHelper();
  if (!dataHelper) return;

  const int code = result->resultCode;
  // The order of the branches matters: 2006, 2011, 2012, 2025 and 2026 also lie in the 100 to 4999
  // range of IsNetworkErrorCode and would be handled as network errors if that test came first.
  if (code == kResultSuccess && result->profile) {
    ParseSettingsString(result->profile->GetSettingsText());
    app->OnLoginProfile(*result);
    app->OnLoginSuccess(result->profile);
    app->RefreshMeetingWebImages();
    // The web-service module hands the member ids of the signed-in account as the "IM helper".
    dataHelper->LoadMemberIds(static_cast<const std::vector<Hux::CStringW>*>(result->imHelper));
    PostUIEvent(kUIEventLoginState, 0);
    PostUIEvent(kUIEventProfileChanged, 0);
  } else if (code == kResultNeedsAnswerA || code == kResultNeedsAnswerB) {
    // The user interface asks the user; the state stays.
  } else if (code == kResultSSODomain) {
    // An empty domain leaves the one already set. The login state does not change in this branch.
    if (!result->ssoDomain.IsEmpty()) app->SetSSODomain(result->ssoDomain);
  } else if (code == kResultAccountGoneA || code == kResultAccountGoneB) {
    app->EnterLoginStateAfterFailure();
    app->SyncLoginTypeToAccountMgr();
  } else if (IsNetworkErrorCode(code) || code == kResultNetworkLike) {
    app->EnterLoginStateAfterFailure();
    // Only web accounts and Google report a sign-out here; for other types the result event at the
    // end is the only event.
    const int type = app->GetLoginType();
    if (type == kLoginTypeFacebook) {
      app->ResetGoogleLogin();
    } else if (IsWebAccountType(type)) {
      app->SyncLoginTypeToAccountMgr();
      PostUIEvent(kUIEventSignedOut, kSignedOutWebAccount);
    } else if (type == kLoginTypeGoogle) {
      app->SyncLoginTypeToAccountMgr();
      PostUIEvent(kUIEventSignedOut, kSignedOutGoogle);
    }
  } else {
    app->EnterLoginStateAfterFailure();
    const int type = app->GetLoginType();
    // Type 100 gets only the refusal event, type 97 gets the event and a token refresh, and a type
    // outside the web accounts, such as 2, gets only the refresh.
    if (IsWebAccountType(type)) {
      PostUIEvent(kUIEventLoginRefused, 0);
      if (type == kLoginType97) app->ScheduleTokenRefresh(0);
    } else {
      app->ScheduleTokenRefresh(0);
    }
  }
  // Posted after the state changes above and with the raw code, also for the branches that do
  // nothing else; for 2006 and 2012 it is what starts the question to the user.
  PostUIEvent(kUIEventLoginResult, code);
}

// Offers the file to one consumer after another; the first plug-in or messenger call that returns
// true ends the chain.
void CQVPTWebServiceSink::OnDownloadResult(const Hux::CStringW& url, const Hux::CStringW& localPath, int result) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app) return;
  if (app->OutlookPluginOnDownloadDone(url, localPath, result)) return;
  if (app->LyncPluginOnDownloadDone(url, localPath, result)) return;
  if (app->MessengerOnDownloadDone(url, localPath, result)) return;
  // The avatar step does not end the chain: the same file is still offered as a web image and, if
  // not taken there, reported to the user interface.
  if (app->IsMyAvatarDownloadURL(url)) app->OnMyAvatarDownloaded(url, localPath, result);
  if (!app->OnWebImageDownloaded(url, localPath, result)) app->NotifyUIDownloadDone(url, localPath, result);
}

// Same chain as for downloads: the user interface hears of a version only when neither plug-in
// claims the answer.
void CQVPTWebServiceSink::OnVersionInfoResult(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                              const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId,
                                              int flag) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app) return;
  if (app->OutlookPluginOnVersionInfo(newVersion, downloadAddress, releaseNotes, requestId, flag)) return;
  if (app->LyncPluginOnVersionInfo(newVersion, downloadAddress, releaseNotes, requestId, flag)) return;
  app->NotifyUIVersionInfo(newVersion, downloadAddress, releaseNotes, requestId, flag);
}

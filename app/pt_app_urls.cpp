// Links into the service's web portal, mail links, opening a link and the join links of meetings.

#include "app/pt_app.h"
#include "signin/service_addresses.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/url_open.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"
#include "messenger_store/vaz_feature_hook.h"

using namespace service_addresses;

namespace {

constexpr int kOpenDone = 0;
constexpr int kOpenNothing = 6;
constexpr int kOpenRefused = 7;
// GetWebURL has no case for 5 and gives an empty link for it; OpenURL then uses the link its
// caller passed.
constexpr int kKindGiven = 5;

// Login type 97 is not in this group; GetWebURL adds it separately where it is wanted.
bool IsAccountLoginType(int type) { return type == 100 || type == 101 || type == 98; }

// Every value goes into a link percent-encoded; "+" becomes %20 so mail programs keep the blanks.
Hux::CStringW UrlValue(const std::string& utf8) {
  Hux::CStringW encoded = Hux::FromUtf8(Hux::CStringA(Hux::UrlEncode(utf8)));
  // Safe only after encoding: a real plus sign is already %2B by then, so each "+" left stands for
  // a blank. "a+b c" becomes "a%2Bb+c" and then "a%2Bb%20c".
  encoded.Replace(u"+", u"%20");
  return encoded;
}

Hux::CStringW MailLink(const Hux::CStringW& subject, const Hux::CStringW& body) {
  // Encoding both texts keeps a "&" or "?" inside the subject from being read as the start of the
  // next field.
  return Hux::CStringW(u"mailto:?subject=") + UrlValue(Hux::Utf16ToUtf8(subject.view())) + u"&body=" +
         UrlValue(Hux::Utf16ToUtf8(body.view()));
}

// The link without its query and fragment: what may be logged.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

// An empty result means there is no link for this kind, or none for the present login; OpenURL
// then falls back on its caller's link.
Hux::CStringW CQVPTApp::GetWebURL(int kind) {
  Hux::CStringW domain;
  GetWebDomain(domain, 0);
  Hux::CStringW url;
  switch (kind) {
    case 0:
      return kDefaultWebAddress;
    case 1:
      BuildProfileURL(url);
      return url;
    case 2:
      return kSocialPage;
    case 3:
      return domain + u"/support/down4j";
    case 4: {
      const int type = GetLoginType();
      // Types 97, 98, 100 and 101 get a mail link made from stored texts. Others get the recommend
      // page: type 0 with "?t=fb", type 2 with "?t=google" and the rest with no query.
      if (type == 97 || IsAccountLoginType(type)) {
        Hux::CStringW subject, body;
        accountManager_->GetStoredWebTokens(subject, body);
        return MailLink(subject, body);
      }
      return domain + u"/recommend" + (type == 0 ? u"?t=fb" : type == 2 ? u"?t=google" : u"");
    }
    case 6:
      return domain + u"/signup";
    case 7:
      return domain + u"/forgot_password";
    case 8:
      if (IsAccountLoginType(GetLoginType())) BuildAccountUserURL(url);
      return url;
    case 9:
      return GetSSOSignOutAddress();
    case 10:
      return domain + u"/terms/";
    case 11:
      if (IsAccountLoginType(GetLoginType())) BuildAccountURL(url);
      return url;
    case 12:
      GetActiveMeetingText119(url);
      // The active meeting's own text is preferred; the general page is used only when that text
      // is empty.
      return url.IsEmpty() ? domain + u"/teleconference" : url;
    case 14: {
      Hux::CStringW subject, body;
      GetInvitationMailTexts(subject, body);
      return MailLink(subject, body);
    }
    case 16:
      return kSupportArticle;
    default:
      return url;
  }
}

int CQVPTApp::OpenURL(int kind, const Hux::CStringW& url) {
  Hux::CStringW target = GetWebURL(kind);
  // For kind 8 with login type 0, GetWebURL gives an empty link, so the caller's url is opened
  // instead.
  if (target.IsEmpty() || kind == kKindGiven) target = url;
  if (target.IsEmpty()) return kOpenNothing;
  const std::string utf8 = Hux::Utf16ToUtf8(target.view());
  // Tested once the target is chosen, so built links and links from the caller pass the same check
  // before reaching the browser.
  if (!Hux::IsBrowserSafeURL(utf8)) {
    // The query is cut off for the log because account links carry the web access key in it.
    Hux::LogWarning("app", "refused to open a link that is not http, https or mailto: %s", WithoutQuery(utf8).c_str());
    return kOpenRefused;
  }
  // A browser that fails to open gives the same code as a refused link, so callers cannot tell the
  // two apart.
  return Hux::OpenURLInBrowser(utf8) ? kOpenDone : kOpenRefused;
}

// Links into the account: empty without the web access key.
int CQVPTApp::GetWebAccessKey(Hux::CStringW& key) {
  key.Empty();
  // An empty key counts as failure even when the service reports success, so no link is built with
  // a blank kpk value.
  return webService_ && webService_->GetWebAccessKey(key) && !key.IsEmpty() ? 1 : 0;
}

void CQVPTApp::BuildProfileURL(Hux::CStringW& out) { BuildKeyedURL(out, u"/profile?kpk=", u"&from=client"); }
void CQVPTApp::BuildAccountUserURL(Hux::CStringW& out) { BuildKeyedURL(out, u"/account/user?kpk=", u"&from=client"); }
void CQVPTApp::BuildAccountURL(Hux::CStringW& out) { BuildKeyedURL(out, u"/account?kpk=", u""); }

// Clears out first, so a missing key leaves an empty link; GetWebURL passes that on as "no link".
void CQVPTApp::BuildKeyedURL(Hux::CStringW& out, const char16_t* path, const char16_t* tail) {
  out.Empty();
  Hux::CStringW key;
  if (!GetWebAccessKey(key)) return;
  Hux::CStringW domain;
  GetWebDomain(domain, 0);
  out = domain + path + UrlValue(Hux::Utf16ToUtf8(key.view())) + tail;
}

// Unlike BuildKeyedURL, this leaves inOut unchanged when there is no key, so a link the caller put
// there beforehand survives.
void CQVPTApp::BuildMeetingPageURL(Hux::CStringW& inOut, const char16_t* path) {
  Hux::CStringW key;
  if (!GetWebAccessKey(key)) return;
  Hux::CStringA transformed;
  // webService_ needs no test here, because GetWebAccessKey succeeds only when it exists. The
  // transformed meeting id is still percent-encoded below before it enters the link.
  webService_->TransformLinkText(Hux::ToUtf8(confInstanceMgr_->GetActiveMeetingId()), transformed);
  Hux::CStringW domain;
  GetWebDomain(domain, 0);
  inOut = domain + path + UrlValue(Hux::Utf16ToUtf8(key.view())) + u"&mid=" + UrlValue(transformed.str()) +
          u"&from=client";
}

void CQVPTApp::BuildProfileSettingURL(Hux::CStringW& inOut) { BuildMeetingPageURL(inOut, u"/profile/setting?kpk="); }
void CQVPTApp::BuildBillingPlanURL(Hux::CStringW& inOut) {
  BuildMeetingPageURL(inOut, u"/billing/plan?kpk=");
  // The hook is given the address of inOut and so works on the finished link. It runs even when no
  // key was available and the link is still the caller's.
  if (IsVazCustomized()) RunVazFeatureHook(4, &inOut);
}

Hux::CStringW CQVPTApp::GetSSOSignOutAddress() { return Hux::CStringW(); }

void CQVPTApp::GetInvitationMailTexts(Hux::CStringW& subject, Hux::CStringW& body) {
  subject.Empty();
  body.Empty();
}

Hux::CStringW& CQVPTApp::GetMeetingJoinURL(Hux::CStringW& out, int64_t meetingNumber) {
  out.Empty();
  // For the running meeting the link held by its own item is taken first; a link is built only if
  // that is missing or empty, or if another meeting is asked for.
  if (meetingNumber != 0 && meetingNumber == confInstanceMgr_->GetActiveMeetingNumber()) {
    if (MeetingItem* item = confInstanceMgr_->GetActiveMeetingItem()) {
      out = item->GetJoinUrl();
      if (!out.IsEmpty()) return out;
    }
  }
  if (!webService_) return out;
  QV_webservice::IWebLaunchHelper* helper = webService_->Iface1()->CreateLaunchHelper();
  if (!helper) return out;
  helper->BuildJoinUrl(meetingNumber, Hux::CStringW(), out, 0);
  // The helper must be handed back to the interface that created it; a new early return between
  // creation and this line would have to release it too.
  webService_->Iface1()->ReleaseLaunchHelper(helper);
  return out;
}

Hux::CStringW& CQVPTApp::GetActiveMeetingJoinURL(Hux::CStringW& out) {
  const int64_t number = GetActiveMeetingNumber();
  // Stops here because GetMeetingJoinURL would otherwise go on to build a link for meeting number
  // 0.
  if (number == 0) {
    out.Empty();
    return out;
  }
  return GetMeetingJoinURL(out, number);
}

// Builds the link without the web service or an active meeting: number 123456789 gives the join
// host followed by "/j/123456789". Number 0 gives an empty link.
Hux::CStringW& CQVPTApp::BuildDefaultJoinURL(Hux::CStringW& out, int64_t meetingNumber) {
  out.Empty();
  if (meetingNumber == 0) return out;
  out = Hux::CStringW(u"https://") + kJoinLinkHost + u"/j/" + Hux::FromUtf8(Hux::CStringA(std::to_string(meetingNumber)));
  return out;
}

void CQVPTApp::ShowMeetingSettings(int value, int flag, int tab) {
  confInstanceMgr_->SendStartSettingToMeeting(value, flag, tab, 0);
}

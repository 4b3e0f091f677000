// Where the service lives: web domain, gateway, XMPP and notification hosts, the web-service module's
// addresses, peer verification and the certificate prompt.

#include "app/pt_app.h"
#include "signin/service_addresses.h"
#include "hux/prop_sections.h"
#include "hux/app_context.h"
#include "hux/file.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/notification_mgr.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

using namespace service_addresses;

namespace {

constexpr int kLoginTypeSSO = 101;

// The whole text has to equal one of the two constants, one per scheme. A domain that differs in
// any way, for example by an added path, makes the callers pick the regular hosts.
bool IsDevWebAddress(const Hux::CStringW& domain) {
  return domain == kDevWebAddressHttp || domain == kDevWebAddressHttps;
}

// "conf.webserver" of the installation, else the default web address.
Hux::CStringW ConfiguredWebServer() {
  Hux::IQVXAppContext* context = Hux::GetAppContext();
  return context ? context->GetString(u"conf.webserver", u"CorvelChat", kDefaultWebAddress)
                 : Hux::CStringW(kDefaultWebAddress);
}

Hux::CStringW HttpsOf(const Hux::CStringW& host, const char16_t* tail) {
  return host.IsEmpty() ? Hux::CStringW() : Hux::CStringW(u"https://") + host + tail;
}

}  // namespace

// Tries three sources and takes the first that is not empty: the SSO login URL (login type 101
// only), the web service's domain, then the installation's setting. The result is out itself, so a
// call can stand inside a comparison as long as the caller's text lives.
Hux::CStringW& CQVPTApp::GetWebDomain(Hux::CStringW& out, int) {
  if (GetLoginType() == kLoginTypeSSO) {
    Hux::CStringW sso = GetSSOLoginURL();
    if (!sso.IsEmpty()) return out = sso;
  }
  if (webService_) {
    Hux::CStringW fromService = webService_->GetWebDomain();
    if (!fromService.IsEmpty()) return out = fromService;
  }
  return out = ConfiguredWebServer();
}

Hux::CStringW CQVPTApp::GetGatewayHost() {
  // A configured host wins outright. Without one the current web domain decides, so the answer can
  // change when the sign-in state does.
  const Hux::CStringW& configured = serverConfig_.texts[kServerConfigGatewayHost];
  if (!configured.IsEmpty()) return configured;
  Hux::CStringW domain;
  return IsDevWebAddress(GetWebDomain(domain, 0)) ? Hux::CStringW(kDevGatewayHost) : Hux::CStringW(kGatewayHost);
}

// Kinds 0 and 1 each have their own configured entry. An empty entry, or another kind, falls
// through to the same default, so with nothing configured both kinds give the same host.
Hux::CStringW& CQVPTApp::GetXmppDomain(Hux::CStringW& out, int kind) {
  if (kind == 0 && !serverConfig_.texts[kServerConfigXmppHost].IsEmpty()) {
    return out = serverConfig_.texts[kServerConfigXmppHost];
  }
  if (kind == 1 && !serverConfig_.texts[kServerConfigSecondXmppHost].IsEmpty()) {
    return out = serverConfig_.texts[kServerConfigSecondXmppHost];
  }
  Hux::CStringW domain;
  return out = IsDevWebAddress(GetWebDomain(domain, 0)) ? kDevXmppHost : kXmppHost;
}

Hux::CStringW& CQVPTApp::GetNotificationServer(Hux::CStringW& outHost, int& outPort) {
  outPort = kNotificationPort;
  // The configured notification server counts only together with a configured gateway host; with
  // the server entry alone the default host is used.
  if (!serverConfig_.texts[kServerConfigGatewayHost].IsEmpty() &&
      !serverConfig_.texts[kServerConfigNotificationServer].IsEmpty()) {
    return outHost = serverConfig_.texts[kServerConfigNotificationServer];
  }
  // Read from the installation directly: the sign-in state does not move the notification host.
  return outHost = IsDevWebAddress(ConfiguredWebServer()) ? kDevNotificationHost : kNotificationHost;
}

void CQVPTApp::RefreshServerAddresses() {
  if (!webService_) return;
  Hux::CStringW host;
  int port = 0;
  GetNotificationServer(host, port);
  // The port from GetNotificationServer is not needed here. The second entry is an empty text when
  // no second XMPP host is configured.
  webService_->Iface4()->SetTrustedHosts(
      {Hux::CStringA(Hux::ToUtf8(host)), Hux::CStringA(Hux::ToUtf8(serverConfig_.texts[kServerConfigSecondXmppHost]))});
}

void CQVPTApp::ApplyServerConfig(const TenStringRecord& config) {
  // Must come first: RefreshServerAddresses and GetGatewayHost read the stored record, not the
  // argument.
  serverConfig_ = config;
  if (!config.texts[kServerConfigXmppHost].IsEmpty() || !config.texts[kServerConfigNotificationServer].IsEmpty()) {
    RefreshServerAddresses();
  }
  // Runs for each new configuration, even an empty one, because GetGatewayHost then falls back to
  // a default host.
  if (notificationMgr_) notificationMgr_->SetServerUrl(GetGatewayHost());
}

// Points into this object, so what the caller sees changes with the next ApplyServerConfig.
const TenStringRecord* CQVPTApp::GetLaunchHelperObject() { return &serverConfig_; }

void CQVPTApp::GetWebServerURL(Hux::CStringW& out, int flag) {
  const Hux::CStringW& alt = serverConfig_.texts[kServerConfigAltWebServerHost];
  // A non-zero flag prefers the alternative host but settles for the main one when that entry is
  // empty. The result ends in a slash, unlike the two URL getters below.
  out = HttpsOf(flag && !alt.IsEmpty() ? alt : serverConfig_.texts[kServerConfigWebServerHost], u"/");
}

void CQVPTApp::GetWebDomainURL(Hux::CStringW& out) { out = HttpsOf(serverConfig_.texts[kServerConfigWebDomainHost], u""); }

void CQVPTApp::GetGatewayURL(Hux::CStringW& out) {
  out = HttpsOf(serverConfig_.texts[kServerConfigWebServiceGatewayHost], u"");
}

// Verification stays on unless the setting says exactly "no".
void CQVPTApp::GetVerifyPeerSetting(QV_webservice::VerifyPeerRecord& out) {
  Hux::CStringW setting;
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  const bool off = props && props->ReadText(u"KLSettingsWSVerifyPeer", setting, Hux::kPropSectionKeluChat, 0) && setting == u"no";
  out.verify = off ? 0 : 1;
  // Filled only while verification is on; otherwise the caller's certificatePath stays as it was.
  if (!off) out.certificatePath = Hux::CFileName::Join(Hux::CFileName::GetAppPubCertPath(), kCertificateBundleName);
}

int CQVPTApp::OnVTLSPrompt(const void* promptRecord) {
  return uiSink_ ? uiSink_->PromptCertificate(const_cast<void*>(promptRecord)) : 0;
}

void CQVPTApp::OnConfVTLSPrompt(const VTLSPromptRecord& record) { OnVTLSPrompt(&record); }

void CQVPTApp::ConfirmVTLSCertificate(const VTLSPromptRecord& record, int accept, int permanent) {
  if (webService_) webService_->ConfirmVTLSCertificate(&record, accept, permanent);
  confInstanceMgr_->BroadcastVTLSConfirm(record, accept, permanent);
}

int CQVPTApp::GetNotificationMgrValue() { return notificationMgr_ ? notificationMgr_->NextSequence() : 0; }

Hux::CStringW& CQVPTApp::GetMessengerJidIfEnabled(Hux::CStringW& out) {
  // Assigned in both cases, so an old text in out does not survive when the messenger is off.
  out = IsMessengerEnabled() ? accountManager_->GetMessengerJid() : Hux::CStringW();
  return out;
}

// Judged by the domain in force, so an SSO login URL or the web service's domain goes before the
// installation's setting.
int CQVPTApp::IsRegionalProduct() {
  Hux::CStringW domain;
  GetWebDomain(domain, 0);
  return domain == kRegionalWebAddressWww || domain == kRegionalWebAddress ? 1 : 0;
}

void CQVPTApp::ProductCallPrimary7(intptr_t value) { CallWebServiceOp13(value, 0); }

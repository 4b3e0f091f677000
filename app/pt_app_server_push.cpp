// Server pushes the messenger received: a profile refresh, a profile amendment or a remote-control request.

#include "app/pt_app.h"
#include "hux/string_convert.h"
#include "qv_webservice/crypto_service.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {

bool EqualsNoCase(const Hux::CStringW& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

// The domain of a jid ("user@domain/resource" gives "domain").
Hux::CStringW JidDomain(const Hux::CStringW& jid) {
  std::u16string text(jid.c_str());
  const size_t at = text.find(u'@');
  if (at != std::u16string::npos) text.erase(0, at + 1);
  const size_t slash = text.find(u'/');
  if (slash != std::u16string::npos) text.erase(slash);
  return Hux::CStringW(text.c_str());
}

}  // namespace

// A push counts only when the chat service itself sent it: its domain or one of its components, never a
// user of it (a peer could otherwise change the profile or reach the user interface).
int CQVPTApp::IsServicePushSender(const Hux::CStringW& sender) {
  const Hux::CStringW domain = JidDomain(accountManager_->GetMessengerJid());
  if (domain.IsEmpty() || sender.IsEmpty()) return 0;
  std::u16string from(sender.c_str());
  if (from.find(u'@') != std::u16string::npos) return 0;
  const size_t slash = from.find(u'/');
  if (slash != std::u16string::npos) from.erase(slash);
  const Hux::CStringW bare(from.c_str());
  if (bare.CompareNoCase(domain.c_str()) == 0) return 1;
  const std::u16string suffix = std::u16string(u".") + domain.c_str();
  if (from.size() <= suffix.size()) return 0;
  const Hux::CStringW tail(from.substr(from.size() - suffix.size()).c_str());
  return tail.CompareNoCase(suffix.c_str()) == 0 ? 1 : 0;
}

void CQVPTApp::HandleServerPush(const ns_kelu_messager::ServerPushRecord& push) {
  if (!webService_ || !IsServicePushSender(push.sender)) return;
  const Hux::CStringA utf8 = Hux::A2BT<Hux::kCodePageUtf8, char, char16_t>(push.payload);
  if (EqualsNoCase(push.type, u"profile")) {
    webService_->Iface2()->FetchProfile(Hux::CStringW());
  } else if (EqualsNoCase(push.type, u"ProfileAmendment")) {
    ProfileAmendment amendment;
    IE2ECryptoService* crypto = webService_->GetCryptoService();
    if (crypto && crypto->ParseProfileAmendment(utf8, &amendment)) ApplyServerProfileAmendment(amendment, utf8);
  } else if (EqualsNoCase(push.type, u"RemoteControlRequestProto")) {
    RemoteControlRequestInfo request;
    IE2ECryptoService* crypto = webService_->GetCryptoService();
    if (!crypto || !crypto->ParseRemoteControlRequest(utf8, &request)) return;
    if (request.kind == kRemoteControlDelayedAmendment) {
      if (request.delayedAmendment.HasValue()) accountManager_->StartRandomDelay(request.delayedAmendment.Value());
    } else if (uiSink_) {
      uiSink_->OnRemoteControlRequest(utf8.c_str(), &request);
    }
  }
}

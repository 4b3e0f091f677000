#include "scheduling/notification_mgr.h"

#include "hux/command_line.h"
#include "hux/random.h"
#include "hux/time.h"

// The IM channel arrives with the scheduling subsystem; without it nothing can be sent or reported.

CKeluNotificationMgr::CKeluNotificationMgr() = default;
CKeluNotificationMgr::~CKeluNotificationMgr() = default;

void CKeluNotificationMgr::Init(IKeluNotificationSink* sink, IKeluNotificationHelper* helper) {
  sink_ = sink;
  helper_ = helper;
  k_srand(static_cast<unsigned int>(Hux::Time::Now().ToTimeT()));
  sequence_ = k_rand() % kSequenceLimit;
}

void CKeluNotificationMgr::SetWebService(QV_webservice::IQVWebServiceAPI*) {}

void CKeluNotificationMgr::SetServerUrl(const Hux::CStringW& url) {
  if (url == serverUrl_) return;
  serverUrl_ = url;
}

void CKeluNotificationMgr::ConfigureChannels() {}

int CKeluNotificationMgr::SendInvitation(InvitationRecord&, int&, const Hux::CStringW&) { return 0; }

int CKeluNotificationMgr::SendAnswerType3(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) {
  if (id == 0 || peerJid.IsEmpty() || text.IsEmpty()) return 0;
  return 0;
}

void CKeluNotificationMgr::SendAnswerType2(int64_t, const Hux::CStringW&, const Hux::CStringW&) {}

int CKeluNotificationMgr::ReportInvitation(int, const Hux::CStringW&) { return 0; }

int CKeluNotificationMgr::SetLoginToken(const Hux::CStringW& token, const Hux::CStringW&) {
  tokenSet_ = !token.IsEmpty();
  return 1;
}

int CKeluNotificationMgr::OnLoginResult(const Hux::CStringW& url, int, const Hux::CStringW&) {
  if (url == serverUrl_) serverUrl_.Empty();
  return 1;
}

void CKeluNotificationMgr::OnLogout() {}

void CKeluNotificationMgr::OnNetworkChanged(int available) {
  if (!available || tokenSet_) return;
  OnLogout();
  ConfigureChannels();
}

int CKeluNotificationMgr::Stop() { return 0; }

int CKeluNotificationMgr::UseIMChannel() {
  static const int use = [] {
    Hux::CommandLine* line = Hux::CommandLine::ForCurrentProcess();
    return line && line->GetSwitchValueASCII("msgcall") == "disabled" ? 0 : 1;
  }();
  return use;
}

int CKeluNotificationMgr::NextSequence() {
  if (++sequence_ >= kSequenceLimit) sequence_ = 0;
  return sequence_;
}

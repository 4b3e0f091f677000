#include "app/pt_app.h"

#include <dlfcn.h>

#include "app/app_journal.h"
#include "chat_transport/avatar_cache_index.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/ping_list_manager.h"
#include "meetings/zar_media_api.h"
#include "messenger/messenger.h"
#include "signin/account_manager.h"
#include "signin/fb_auth_helper.h"
#include "signin/vaz_feature_hook.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/web_service_sink.h"
#include "qv_webservice/web_service_api.h"

namespace {

CQVPTApp* g_ptApp = nullptr;

constexpr size_t kPingListCapacity = 10;

// Deletes an owned manager, leaving a journal line when a test asks for one.
template <typename T>
void Release(std::unique_ptr<T>& member, const char* step) {
  if (member) {
    member.reset();
    AppJournal(step);
  }
}

}  // namespace

CQVPTApp* GetPTApp() { return g_ptApp; }

CQVPTApp::CQVPTApp() {
  // Embedded members, in the order the application lays them out.
  accountManager_ = std::make_unique<CKeluAccountManager>();
  AppJournal("new account manager");
  abContactsHelper_ = std::make_unique<CKeluABContactsHelper>();
  AppJournal("new address-book helper");
  confInstanceMgr_ = std::make_unique<CQVXConfInstanceMgr>();
  AppJournal("new meeting-process manager");
  pingListManager_ = std::make_unique<CKeluPingListManager>(kPingListCapacity);
  AppJournal("new ping list");
  notificationMgr_ = std::make_unique<CKeluNotificationMgr>();
  AppJournal("new notification manager");
  messenger_ = std::make_unique<ns_kelu_messager::CKeluMessenger>();
  AppJournal("new messenger");
  mediaAPI_ = std::make_unique<pt_media::ZARMediaAPI>();
  AppJournal("new media bridge");

  // From here on the owned managers can reach the application while they are built.
  g_ptApp = this;
  AppJournal("publish application");

  webService_ = nullptr;
  uiSink_ = nullptr;
  if (IsVazExtended()) RunVazFeatureHook(11, &webServiceSink_);
  AppJournal("new web-service sink");

  dataHelper_ = std::make_unique<CQVPTDataHelper>();
  AppJournal("new data helper");
  ptXmppMgr_ = std::make_unique<CQVXPTXmppMgr>();
  AppJournal("new legacy chat manager");
  meetingMgr_ = std::make_unique<CKLPTMeetingMgr>();
  AppJournal("new meeting manager");

  profileTexts_[0].Empty();
  profileTexts_[1].Empty();

  fbAuthHelper_ = std::make_unique<CFBAuthHelper>();
  AppJournal("new sign-in helper");
}

CQVPTApp::~CQVPTApp() {
  Release(webServiceSink_, "delete web-service sink");
  Release(dataHelper_, "delete data helper");
  Release(fbAuthHelper_, "delete sign-in helper");
  Release(ptXmppMgr_, "delete legacy chat manager");
  Release(meetingMgr_, "delete meeting manager");

  // No tick may reach the object once it is gone.
  confInstanceMgr_->Term();

  g_ptApp = nullptr;
  AppJournal("clear application");

  Release(mediaAPI_, "delete media bridge");
  Release(messenger_, "delete messenger");
  Release(notificationMgr_, "delete notification manager");
  Release(pingListManager_, "delete ping list");
  Release(confInstanceMgr_, "delete meeting-process manager");
  Release(abContactsHelper_, "delete address-book helper");
  Release(accountManager_, "delete account manager");
}

int CQVPTApp::HandleCommandLine(const char16_t*) { return 0; }

void CQVPTApp::CallWebServiceOp13(intptr_t a, intptr_t b) {
  if (webService_) webService_->Op13(a, b);
}

int CQVPTApp::InitOutlookIPCWindow(const char16_t*) { return 0; }

CQVPTDataHelper* CQVPTApp::GetPTDataHelper() { return dataHelper_.get(); }

void CQVPTApp::OnAfterInit() {}
void CQVPTApp::OnBeforeTerm() {}
void CQVPTApp::OnAppActive() {}
void CQVPTApp::OnAppInactive() {}
void CQVPTApp::OnNetworkStateChanged(unsigned, unsigned) {}
void CQVPTApp::OnAppEvent(unsigned, const Hux::CStringW&) {}
void CQVPTApp::OnIdle() {}

int CQVPTApp::SetUISink(IQVPTAppUISink* sink) {
  uiSink_ = sink;
  return 1;
}

CKLPTMeetingMgr* CQVPTApp::GetMeetingMgr() { return MeetingMgr(); }
CQVPTDataHelper* CQVPTApp::GetDataHelper() { return dataHelper_.get(); }

IQVPTSettingHelper* CQVPTApp::GetDataHelperIface() {
  return dataHelper_ ? static_cast<IQVPTSettingHelper*>(dataHelper_.get()) : nullptr;
}

QV_webservice::IQVWebServiceAPI* CQVPTApp::GetWebService() { return webService_; }

int CQVPTApp::IsMessengerAccountReady() { return accountManager_->GetMessengerJid().IsEmpty() ? 0 : 1; }

ns_kelu_messager::CKeluMessenger* CQVPTApp::GetMessenger() {
  return IsMessengerAccountReady() ? messenger_.get() : nullptr;
}

int CQVPTApp::MessengerVetoedByPartner() {
  int veto = 0;
  if (IsVazEdition()) RunVazFeatureHook(27, &veto, this);
  return veto;
}

int CQVPTApp::IsMessengerEnabled() {
  if (MessengerVetoedByPartner()) return 0;
  return IsMessengerAccountReady();
}

ns_kelu_messager::CKeluMessenger* CQVPTApp::GetEnabledMessenger() {
  return IsMessengerEnabled() ? messenger_.get() : nullptr;
}

ns_kelu_messager::MSGFileContentMgr* CQVPTApp::GetFileContentMgr() { return nullptr; }
ns_kelu_messager::MSGFileInfoChecker* CQVPTApp::GetFileInfoChecker() { return nullptr; }
ns_kelu_messager::PrivateStickerMgrImp* CQVPTApp::GetStickerMgr() { return nullptr; }
ns_kelu_messager::CallHistoryMgrImp* CQVPTApp::GetCallHistoryMgr() { return nullptr; }
ns_im_notification::NotificationSettingMgrImpl* CQVPTApp::GetNotificationSettingMgr() { return nullptr; }
ns_im_crawler::LinkCrawler* CQVPTApp::GetLinkCrawler() { return nullptr; }

IKeluProductHelper* CQVPTApp::GetProductHelper() { return this; }
CFBAuthHelper* CQVPTApp::GetFBAuthHelper() { return fbAuthHelper_.get(); }

int CQVPTApp::GetKWInfoFlag() { return 0; }

int CQVPTApp::IsInMeeting() { return confInstanceMgr_->FindLiveInstance() ? 1 : 0; }

CQVXPTXmppMgr* CQVPTApp::GetPTXmppMgr() { return ptXmppMgr_.get(); }

MeetingItem* CQVPTApp::GetActiveMeetingItem() { return confInstanceMgr_->GetActiveMeetingItem(); }

CQVXConfInstance* CQVPTApp::GetActiveConfInstance() { return confInstanceMgr_->FindLiveInstance(); }

CKeluABContactsHelper* CQVPTApp::GetABContactsHelper() { return abContactsHelper_.get(); }

int CQVPTApp::HasUsableAccount() { return accountManager_->HasUsableStoredAccount(); }

Hux::CMessageLoop* CQVPTApp::GetMessageLoop() { return Hux::CQVAppProxy::GetMessageLoop(); }

int CQVPTApp::IsProfileOption44Bit4() { return 0; }

int CQVPTApp::IsOnPremVersion() { return 0; }
int CQVPTApp::OnPremOp1() { return 1; }
int CQVPTApp::OnPremOp2() { return 1; }
void CQVPTApp::OnPremOp3() {}

/*
 * Builds the application's managers, publishes the object through g_ptApp, tears it down again,
 * and answers the getters through which other modules reach the managers. The constructor works in
 * two stages: managers made before g_ptApp is set are built while GetPTApp() is still null, later
 * ones can already reach the application. The destructor likewise deletes one group while the
 * pointer is set and the rest after it is cleared. The messenger getters share one path: the
 * account manager's jid decides readiness, and the enabled variants add the partner's veto.
 */
#include "app/pt_app.h"
#include "meetings/local_share_service.h"

#include <dlfcn.h>

#include <memory>
#include <utility>

#include "app/app_ipc_window.h"
#include "app/app_journal.h"
#include "app/legacy_chat_host_impl.h"
#include "app/notification_setting_listener.h"
#include "app/outlook_ipc.h"
#include "app/pt_app_conf_instance_host.h"
#include "maintenance/auto_updata_mgr.h"
#include "maintenance/metrics_cache_collector.h"
#include "maintenance/p2p_helper.h"
#include "maintenance/plugin_download_helper.h"
#include "messenger_files/link_crawler_impl.h"
#include "messenger_files/message_attachment_access.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_files/msg_file_info_checker.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "sync/call_history_mgr_imp.h"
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
#include "messenger_store/vaz_feature_hook.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/web_service_sink.h"
#include "qv_webservice/web_service_api.h"

namespace {

// Not owning. It is set partway through the constructor and cleared partway through the
// destructor, so code running in the early part of one or the late part of the other sees null.
CQVPTApp* g_ptApp = nullptr;

constexpr size_t kPingListCapacity = 10;

// Deletes an owned manager, leaving a journal line when a test asks for one.
template <typename T>
void Release(std::unique_ptr<T>& member, const char* step) {
  if (member) {
    // The journal line follows the reset, so it appears once the deletion has finished; a member
    // that was null leaves no line.
    member.reset();
    AppJournal(step);
  }
}

}  // namespace

CQVPTApp* GetPTApp() { return g_ptApp; }
IConfAppServices* GetConfAppServices() { return g_ptApp; }
ISigninAppServices* GetSigninAppServices() { return g_ptApp; }
// The integer must hold the address of the CQVPTApp itself, not of one of its bases:
// reinterpret_cast adjusts nothing, and only the conversion on return moves to the
// ISigninAppServices part.
ISigninAppServices* SigninAppServicesOf(intptr_t hookArg) { return reinterpret_cast<CQVPTApp*>(hookArg); }

namespace ns_kelu_messager {
IKeluMessagerUtil* GetAppMessagerUtil() { return g_ptApp; }
}  // namespace ns_kelu_messager

// A void pointer loses its type, so the receiver can cast it back correctly only if it carries the
// address of the whole CQVPTApp rather than that of the interface the call came through.
void* CQVPTApp::GetApplicationForHooks() { return static_cast<CQVPTApp*>(this); }

// Goes through the enabled check, so the store gets an empty jid both without a messenger account
// and under a partner veto.
Hux::CStringW CQVPTApp::GetSignedInJidForStore() {
  ns_kelu_messager::CKeluMessenger* messenger = GetEnabledMessenger();
  return messenger ? messenger->GetMyJID() : Hux::CStringW();
}

// Ownership passes in either case: a refused manager is destroyed with the parameter. On success
// the previous manager is deleted, so references taken earlier from ConfInstanceMgr() are no
// longer valid.
int CQVPTApp::InstallConfInstanceMgr(std::unique_ptr<CQVXConfInstanceMgr> mgr) {
  if (!mgr || confInstanceMgrWired_) return 0;
  confInstanceMgr_ = std::move(mgr);
  return 1;
}

CQVPTApp::CQVPTApp() {
  // Embedded members, in the order the application lays them out.
  accountManager_ = std::make_unique<CKeluAccountManager>();
  AppJournal("new account manager");
  abContactsHelper_ = std::make_unique<CKeluABContactsHelper>();
  AppJournal("new address-book helper");
  confInstanceMgr_ = std::make_unique<CQVXConfInstanceMgr>();
  AppJournal("new meeting-process manager");
  autoUpdateMgr_ = std::make_unique<CQVXAutoUpdataMgr>();
  AppJournal("new auto-update manager");
  outlookPluginHelper_ = std::make_unique<COutlookPluginDownloadHelper>();
  lyncPluginHelper_ = std::make_unique<CLyncPluginDownloadHelper>();
  AppJournal("new plug-in updaters");
  ipcWindow_ = std::make_unique<ZARAppIPCWindow>();
  p2pHelper_ = std::make_unique<CFNP2PHelper>();
  AppJournal("new P2P helper");
  pingListManager_ = std::make_unique<CKeluPingListManager>(kPingListCapacity);
  AppJournal("new ping list");
  notificationMgr_ = std::make_unique<CKeluNotificationMgr>();
  AppJournal("new notification manager");
  messenger_ = std::make_unique<ns_kelu_messager::CKeluMessenger>();
  AppJournal("new messenger");
  outlookIPC_ = std::make_unique<COutlookIPC>();
  mediaAPI_ = std::make_unique<pt_media::ZARMediaAPI>();
  AppJournal("new media bridge");

  // From here on the owned managers can reach the application while they are built.
  g_ptApp = this;
  // Comes after the pointer is published; the destructor undoes the two steps in the opposite
  // order.
  InstallPTAppConfInstanceHost();
  AppJournal("publish application");

  webService_ = nullptr;
  uiSink_ = nullptr;
  if (IsVazExtended()) RunVazFeatureHook(11, &webServiceSink_);
  AppJournal("new web-service sink");

  dataHelper_ = std::make_unique<CQVPTDataHelper>(LegacyChatHost());
  AppJournal("new data helper");
  ptXmppMgr_ = std::make_unique<CQVXPTXmppMgr>(LegacyChatHost());
  AppJournal("new legacy chat manager");
  meetingMgr_ = std::make_unique<CKLPTMeetingMgr>();
  AppJournal("new meeting manager");

  outlookIPC_->SetSink(this);

  profileTexts_[0].Empty();
  profileTexts_[1].Empty();

  if (IsVazCustomized()) RunVazFeatureHook(5, &fbAuthHelper_);
  // The partner hook gets the member's address first; the stock helper is built only when the
  // member is still null, so one supplied by the hook is kept.
  if (!fbAuthHelper_) fbAuthHelper_ = std::make_unique<CFBAuthHelper>();
  AppJournal("new sign-in helper");

  fileContentMgr_ = std::make_unique<ns_kelu_messager::MSGFileContentMgr>();
  fileInfoChecker_ = std::make_unique<ns_kelu_messager::MSGFileInfoChecker>();
  stickerMgr_ = std::make_unique<ns_kelu_messager::PrivateStickerMgrImp>();
  callHistoryMgr_ = std::make_unique<ns_kelu_messager::CallHistoryMgrImp>();
  notificationSettingMgr_ = std::make_unique<ns_im_notification::NotificationSettingMgrImpl>();
  linkCrawler_ = std::make_unique<ns_im_crawler::LinkCrawlerImpl>();
  ns_kelu_messager::SetMessageAttachmentAccess(ns_kelu_messager::KeluFileAttachmentAccess::Instance());
  AppJournal("new messenger services");

  notificationSettingListener_ = std::make_unique<NotificationSettingListener>(this);
  // Only a bare pointer is handed over and the application stays the owner, hence the destructor
  // deletes the setting manager before the listener.
  if (notificationSettingMgr_) notificationSettingMgr_->AddSettingListener(notificationSettingListener_.get());
  AppJournal("new notification setting listener");
}

// Automatic destruction would run in reverse declaration order, taking fileContentMgr_ before
// messenger_ and the setting listener before its manager. The explicit resets turn both pairs
// around, so keep this sequence when adding a member.
CQVPTApp::~CQVPTApp() {
  // Without the before-term step the P2P thread still runs and reads the ping list deleted below.
  if (p2pHelper_) p2pHelper_->Stop();
  // An application torn down without its before-term step must not leave the service calling into it.
  if (auto* share = localshare_service::CLocalShareService::GetInstance(); share && share->ServesHost(this)) {
    // The ServesHost test leaves a share service alone when it works for another host.
    localshare_service::DestroyLocalShareService();
  }
  // From here to the timer, managers are deleted while g_ptApp is still set, so their destructors
  // can still look up the application.
  Release(webServiceSink_, "delete web-service sink");
  Release(dataHelper_, "delete data helper");
  Release(fbAuthHelper_, "delete sign-in helper");
  Release(ptXmppMgr_, "delete legacy chat manager");
  Release(meetingMgr_, "delete meeting manager");
  Release(metricsCollector_, "delete usage metrics");
  Release(fileInfoChecker_, "delete file checker");
  Release(stickerMgr_, "delete sticker manager");
  Release(callHistoryMgr_, "delete call-history manager");
  Release(notificationSettingMgr_, "delete notification setting manager");
  Release(notificationSettingListener_, "delete notification setting listener");
  Release(linkCrawler_, "delete link crawler");

  // No tick may reach the object once it is gone.
  timer_.reset();

  RemovePTAppConfInstanceHost();
  // The managers deleted below end with GetPTApp() returning null.
  g_ptApp = nullptr;
  AppJournal("clear application");

  Release(mediaAPI_, "delete media bridge");
  outlookIPC_.reset();
  Release(messenger_, "delete messenger");
  // The messenger's file events go to the file-content manager up to its end: it goes after it.
  Release(fileContentMgr_, "delete file-content manager");
  Release(notificationMgr_, "delete notification manager");
  Release(pingListManager_, "delete ping list");
  Release(p2pHelper_, "delete P2P helper");
  ipcWindow_.reset();
  lyncPluginHelper_.reset();
  // The Lync helper is reset just above without an entry of its own, so this one line marks both
  // updaters as gone.
  Release(outlookPluginHelper_, "delete plug-in updaters");
  Release(autoUpdateMgr_, "delete auto-update manager");
  Release(confInstanceMgr_, "delete meeting-process manager");
  Release(abContactsHelper_, "delete address-book helper");
  // Built first and deleted last: getters such as IsMessengerAccountReady and GetKWInfoFlag
  // dereference accountManager_ without a null test, and another manager may call them while it
  // ends.
  Release(accountManager_, "delete account manager");
}

void CQVPTApp::CallWebServiceOp13(intptr_t a, intptr_t b) {
  // Without a web-service module the call is dropped silently.
  if (webService_) webService_->Op13(a, b);
}

CQVPTDataHelper* CQVPTApp::GetPTDataHelper() { return dataHelper_.get(); }


int CQVPTApp::SetUISink(IQVPTAppUISink* sink) {
  // The sink is not owned; null detaches the user interface, and then the loop is not woken for
  // held events.
  uiSink_ = sink;
  // One-shot events held for a sink go out at the next idle pass.
  if (sink && (uiEvent7Sent_ || startNoLoginSent_)) Hux::CMessageLoop::Main()->NoteWork();
  return 1;
}

CKLPTMeetingMgr* CQVPTApp::GetMeetingMgr() { return MeetingMgr(); }
CQVPTDataHelper* CQVPTApp::GetDataHelper() { return dataHelper_.get(); }

IQVPTSettingHelper* CQVPTApp::GetDataHelperIface() {
  return dataHelper_ ? static_cast<IQVPTSettingHelper*>(dataHelper_.get()) : nullptr;
}

// Null until a web-service module has been attached, so callers must test the result.
QV_webservice::IQVWebServiceAPI* CQVPTApp::GetWebService() { return webService_; }

// Ready means only that the account manager has a non-empty messenger jid; it says nothing about a
// connection.
int CQVPTApp::IsMessengerAccountReady() { return accountManager_->GetMessengerJid().IsEmpty() ? 0 : 1; }

ns_kelu_messager::CKeluMessenger* CQVPTApp::GetMessenger() {
  // The messenger exists from construction on, so null here means that the account has no jid. The
  // partner veto is not consulted: with a jid and a veto of 1 this returns the messenger, while
  // GetEnabledMessenger returns null.
  return IsMessengerAccountReady() ? messenger_.get() : nullptr;
}

int CQVPTApp::MessengerVetoedByPartner() {
  // Zero means no veto and is the answer outside the partner edition; the hook reports through the
  // pointer, and any nonzero value disables the messenger.
  int veto = 0;
  if (IsVazEdition()) RunVazFeatureHook(27, &veto, this);
  return veto;
}

int CQVPTApp::IsMessengerEnabled() {
  // The veto is asked first and nothing is cached, so in the partner edition the hook runs on
  // every call and a changed answer takes effect at once.
  if (MessengerVetoedByPartner()) return 0;
  return IsMessengerAccountReady();
}

ns_kelu_messager::CKeluMessenger* CQVPTApp::GetEnabledMessenger() {
  return IsMessengerEnabled() ? messenger_.get() : nullptr;
}

ns_kelu_messager::MSGFileContentMgr* CQVPTApp::GetFileContentMgr() { return fileContentMgr_.get(); }
ns_kelu_messager::MSGFileInfoChecker* CQVPTApp::GetFileInfoChecker() { return fileInfoChecker_.get(); }
ns_kelu_messager::PrivateStickerMgrImp* CQVPTApp::GetStickerMgr() { return stickerMgr_.get(); }
ns_kelu_messager::CallHistoryMgrImp* CQVPTApp::GetCallHistoryMgr() { return callHistoryMgr_.get(); }
ns_im_notification::NotificationSettingMgrImpl* CQVPTApp::GetNotificationSettingMgr() { return notificationSettingMgr_.get(); }
ns_im_crawler::LinkCrawlerImpl* CQVPTApp::GetLinkCrawler() { return linkCrawler_.get(); }

IKeluProductHelper* CQVPTApp::GetProductHelper() { return this; }
CFBAuthHelper* CQVPTApp::GetFBAuthHelper() { return fbAuthHelper_.get(); }

// The room-system flag: whether the profile's room-system record carries its option word.
int CQVPTApp::GetKWInfoFlag() {
  // Zero therefore has two meanings: the profile is not loaded yet, or its record lacks the option
  // word.
  if (!accountManager_->IsProfileLoaded()) return 0;
  return accountManager_->GetKWInfoRecord().optionWord.HasValue() ? 1 : 0;
}

void CQVPTApp::SyncRoomSystemFlag() {
  // Uses messenger_ directly instead of a getter, so the flag reaches the messenger even while it
  // has no account jid or is vetoed.
  if (messenger_) messenger_->SetRoomSystemFlag(GetKWInfoFlag());
}

int CQVPTApp::IsInMeeting() { return confInstanceMgr_->FindLiveInstance() ? 1 : 0; }

CQVXPTXmppMgr* CQVPTApp::GetPTXmppMgr() { return ptXmppMgr_.get(); }

MeetingItem* CQVPTApp::GetActiveMeetingItem() { return confInstanceMgr_->GetActiveMeetingItem(); }

// The same lookup as in IsInMeeting: null means that no meeting process is live, so callers must
// test it.
CQVXConfInstance* CQVPTApp::GetActiveConfInstance() { return confInstanceMgr_->FindLiveInstance(); }

CKeluABContactsHelper* CQVPTApp::GetABContactsHelper() { return abContactsHelper_.get(); }

int CQVPTApp::HasUsableAccount() { return accountManager_->HasUsableStoredAccount(); }

Hux::CMessageLoop* CQVPTApp::GetMessageLoop() { return Hux::CQVAppProxy::GetMessageLoop(); }

// Shifts bit 4 down to bit 0 and masks the rest: flags 0x10 give 1, while 0x2F gives 2 after the
// shift and 0 after the mask.
int CQVPTApp::IsProfileOption44Bit4() { return (accountManager_->GetProfileFlag44() >> 4) & 1; }

// Fixed answers: never on-premises, and the two operations below report 1 without doing any work.
int CQVPTApp::IsOnPremVersion() { return 0; }
int CQVPTApp::OnPremOp1() { return 1; }
int CQVPTApp::OnPremOp2() { return 1; }
void CQVPTApp::OnPremOp3() {}

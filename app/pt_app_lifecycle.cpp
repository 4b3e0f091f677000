// Start-up, shut-down, the action mode and the other lifecycle messages of the host.

#include <algorithm>

#include "app/app_ipc_window.h"
#include "app/app_journal.h"
#include "app/client_action_helper.h"
#include "app/pt_app.h"
#include "hux/app_context.h"
#include "hux/command_line.h"
#include "hux/message_loop.h"
#include "hux/mq.h"
#include "hux/video_process_state.h"
#include "maintenance/auto_updata_mgr.h"
#include "maintenance/crash_dump_collector.h"
#include "maintenance/os_helpers.h"
#include "maintenance/p2p_helper.h"
#include "maintenance/plugin_download_helper.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/local_share_service.h"
#include "meetings/ping_list_manager.h"
#include "meetings/zar_media_api.h"
#include "messenger/messenger.h"
#include "messenger_files/link_crawler_impl.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/invitation_dispatch.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "signin/fb_auth_helper.h"
#include "signin/web_service_sink.h"
#include "chat_transport/avatar_cache_index.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "sync/notification_setting_mgr_impl.h"
#include "ui/ptapp_ui_sink.h"
#include "ui/ui_provider.h"

namespace {

constexpr unsigned kIdleTimerPeriodMs = 100;

constexpr char kWebServiceModule[] = "com.Quivera.module.WebService";
constexpr char kWebServiceClass[] = "kelunet.class.IQVWebServiceAPI";
constexpr char kUpgradeModule[] = "com.kelunet.module.AutoUpgrade";
constexpr char kUpgradeClass[] = "kelunet.class.IQVAutoUpgradeAPI";

constexpr int kUIEventStarted = 69;
constexpr int kUIEventAppEvent0 = 42;

// The host's message-queue service, kept for the parts that look up host modules later.
Hux::IHuxMessageQueueService* g_mqService = nullptr;

void* LookUpClass(Hux::IHuxMessageQueueService* service, const char* moduleId, const char* classId) {
  if (!service) return nullptr;
  Hux::IHuxMessageQueueClient* module = service->GetModule(moduleId);
  return module ? module->QueryInterface(classId) : nullptr;
}

}  // namespace

void CQVPTApp::OnAfterInit() {
  AppJournal("start timer");
  timer_ = std::make_unique<MyTimer>();
  timer_->Start(kIdleTimerPeriodMs);

  if (Hux::CommandLine* cmd = Hux::CommandLine::ForCurrentProcess()) {
    Hux::CStringA action = cmd->GetSwitchValueASCII("action");
    if (!action.IsEmpty()) {
      uploadMemlogAction_ = action == "uploadMemlog";
      uploadCrashDumpAction_ = action == "uploadCrashDump";
      updateInstallOptionAction_ = action == "updateInstallOption";
      installDesktopShortcutAction_ = action == "installDesktopShortcut";
      monitorAndRecoverRoomsAction_ = action == "MonitorAndRecoverRooms";
    }
  }
  if (HasPendingAction()) {
    AppJournal("enter action mode");
    EnterActionMode();
    return;
  }

  SetInvitationNotifySink(this);
  if (dataHelper_) dataHelper_->LoadSettings();
  LoadSettings();
  AppJournal("load settings");
  if (Hux::IQVXAppContext* context = Hux::GetAppContext()) context->WriteString(u"fake.version", u"", u"CorvelChat");
  Hux::KeluVideoProcess_ExitCorrectly();

  Hux::CStringW domain;
  GetWebDomain(domain, 0);
  GetClientActionHelper()->SetDomain(domain);
  GetClientActionHelper()->SetSink(this);
  if (fbAuthHelper_) fbAuthHelper_->Init();

  g_mqService = HuxMQ_GetService();
  if (!g_mqService) {
    AppJournal("no message-queue service");
    return;
  }

  webService_ = static_cast<QV_webservice::IQVWebServiceAPI*>(
      LookUpClass(g_mqService, kWebServiceModule, kWebServiceClass));
  if (webService_) {
    webService_->SetSink(webServiceSink_.get());
    webService_->SetAppInstance(this);
    webService_->SetGoogleAPISink(this);
    webService_->SetFileServiceSink(nullptr);
    webService_->SetXmppMicroServiceSink(this);
    webService_->SetDataProtectorPassword(GetDataProtectorPassword());
    AppJournal("connect web service");
  }

  if (meetingMgr_) meetingMgr_->Init(messenger_.get(), webService_, accountManager_.get());
  AppJournal("init meeting manager");

  auto* upgrade = static_cast<IQVAutoUpgradeAPI*>(LookUpClass(g_mqService, kUpgradeModule, kUpgradeClass));
  autoUpdateMgr_->Init(upgrade, webService_, this);
  AddIdleHandle(autoUpdateMgr_.get());
  outlookPluginHelper_->SetWebService(webService_);
  lyncPluginHelper_->SetWebService(webService_);
  AddIdleHandle(lyncPluginHelper_.get());
  confInstanceMgr_->Init(this, pingListManager_.get(), metricsCollector_.get());
  AddIdleHandle(confInstanceMgr_.get());
  abContactsHelper_->SetWebService(webService_);
  AddIdleHandle(abContactsHelper_.get());
  AddIdleHandle(static_cast<Hux::IQVIdleHandler*>(this));
  if (ptXmppMgr_) AddIdleHandle(ptXmppMgr_.get());
  if (dataHelper_) AddIdleHandle(dataHelper_.get());
  AppJournal("register idle handlers");

  RunCommandLineActions(Hux::CStringW());
  ProbeConfigFile();
  int started = 0;
  RunStoredLaunchAction(started);
  if (!started) confInstanceMgr_->ResumeRestartJoin();
  AppJournal("run launch actions");

  GetClientActionHelper()->ReplayPendingAction(this);
  p2pHelper_->Init(webService_, pingListManager_.get(), this, IsLaunchActionJoinOrStart());
  pingListManager_->Init(this);
  AppJournal("start P2P helper and ping list");

  if (Hux::IQVUIProvider* provider = GetUIProvider()) {
    int mode = 0;
    if (IsLaunchActionJoin() == 1) {
      mode = 1;
    } else if (Hux::CommandLine* cmd = Hux::CommandLine::ForCurrentProcess();
               cmd && cmd->GetSwitchValueASCII("background") == "true") {
      mode = 3;
    }
    provider->ReportAppState(mode, 2, 0);
  }

  notificationMgr_->Init(this, this);
  notificationMgr_->SetWebService(webService_);
  notificationMgr_->SetServerUrl(GetGatewayHost());
  messenger_->Init(this, 1, notificationMgr_.get(), metricsCollector_.get(), fileContentMgr_.get());
  AppJournal("start notification manager and messenger");

  localshare_service::CreateLocalShareService(this);
  mediaAPI_->SetWorker(this);
  AppJournal("start local share and media bridge");

  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventStarted, 0);
}

int CQVPTApp::EnterActionMode() {
  g_mqService = HuxMQ_GetService();
  if (!g_mqService) return 0;
  webService_ = static_cast<QV_webservice::IQVWebServiceAPI*>(
      LookUpClass(g_mqService, kWebServiceModule, kWebServiceClass));
  if (webService_) {
    webService_->SetSink(webServiceSink_.get());
    webService_->SetAppInstance(this);
  }
  AddIdleHandle(static_cast<Hux::IQVIdleHandler*>(this));
  RunActions();
  return 1;
}

void CQVPTApp::RunActions() {
  if (uploadMemlogAction_) {
    if (webService_) webService_->Iface6()->UploadMemoryLogs(&pendingMemlogUploads_);
    if (pendingMemlogUploads_.empty()) Hux::PostQuitMessage(0);
  } else if (uploadCrashDumpAction_) {
    int count = 0;
    CrashDumpCollector::CollectAndUpload(webService_, pendingCrashDumpUploads_, count);
    if (pendingCrashDumpUploads_.empty()) Hux::PostQuitMessage(0);
  } else if (updateInstallOptionAction_) {
    Hux::PostQuitMessage(0);
  } else if (installDesktopShortcutAction_) {
    InstallDesktopShortcut();
    Hux::PostQuitMessage(0);
  } else if (monitorAndRecoverRoomsAction_) {
    Hux::PostQuitMessage(0);
  }
}

void CQVPTApp::OnActionUploadResult(const Hux::CStringW& requestId) {
  std::vector<Hux::CStringW>* list = nullptr;
  if (uploadMemlogAction_) {
    list = &pendingMemlogUploads_;
  } else if (uploadCrashDumpAction_) {
    list = &pendingCrashDumpUploads_;
  }
  if (!list) return;
  auto it = std::find(list->begin(), list->end(), requestId);
  if (it == list->end()) return;
  list->erase(it);
  if (list->empty()) Hux::PostQuitMessage(0);
}

void CQVPTApp::LeaveActionMode() {
  RemoveIdleHandle(static_cast<Hux::IQVIdleHandler*>(this));
  webService_ = nullptr;
}

void CQVPTApp::OnBeforeTerm() {
  if (timer_) {
    timer_->Stop();
    timer_.reset();
  }
  AppJournal("stop timer");
  if (HasPendingAction()) {
    LeaveActionMode();
    AppJournal("leave action mode");
    return;
  }
  if (meetingMgr_) meetingMgr_->ClearMessengerLink();
  ClearInvitationNotifySink();
  if (linkCrawler_) linkCrawler_->CancelAll();
  if (webService_) webService_->Stop(0);
  notificationMgr_->Stop();
  pingListManager_->Save();
  p2pHelper_->Stop();
  AppJournal("stop services");
  RemoveIdleHandle(static_cast<Hux::IQVIdleHandler*>(this));
  confInstanceMgr_->Term();
  RemoveIdleHandle(confInstanceMgr_.get());
  abContactsHelper_->Detach();
  RemoveIdleHandle(abContactsHelper_.get());
  if (ptXmppMgr_) RemoveIdleHandle(ptXmppMgr_.get());
  if (dataHelper_) RemoveIdleHandle(dataHelper_.get());
  AppJournal("stop meeting processes and idle handlers");
  if (Hux::IQVUIProvider* provider = GetUIProvider()) provider->ReportAppState(1, 0, 0);

  if (Hux::IQVXAppContext* context = Hux::CreateAppContext(launchTexts_[0].c_str(), 0, 0)) {
    context->FlushAndClose();
    Hux::DestroyAppContext(context);
  }
  launchTexts_[0].Empty();

  RemoveIdleHandle(autoUpdateMgr_.get());
  autoUpdateMgr_->Term();
  // Nothing may stay registered that the destructor deletes.
  RemoveIdleHandle(lyncPluginHelper_.get());
  ipcWindow_->Uninit();
  if (fbAuthHelper_) fbAuthHelper_->Uninit();
  if (webService_) webService_->Iface4()->ReleaseAll();
  GetClientActionHelper()->SetSink(nullptr);
  if (meetingMgr_) {
    meetingMgr_->ClearMeetingList();
    meetingMgr_->ReleaseServerHistory();
    meetingMgr_->ReleaseCallOutClient();
  }
  webService_ = nullptr;
  AppJournal("release web service");
  messenger_->Stop();
  ReleaseAvatarCacheIndex();
  localshare_service::DestroyLocalShareService();
  AppJournal("stop messenger and local share");
}

void CQVPTApp::OnAppActive() {
  tokenRefreshRetryCount_ = 0;
  messenger_->OnAppActive();
}

void CQVPTApp::OnAppInactive() {
  if (notificationSettingMgr_) notificationSettingMgr_->ResyncServices();
  messenger_->OnAppInactive();
}

void CQVPTApp::OnNetworkStateChanged(unsigned state, unsigned) {
  const int available = state == 0 ? 1 : 0;
  if (available) tokenRefreshRetryCount_ = 0;
  notificationMgr_->OnNetworkChanged(available);
  messenger_->SetXmppReloginAllowed(available);
}

void CQVPTApp::OnAppEvent(unsigned eventId, const Hux::CStringW&) {
  if (eventId == 0 && uiSink_) uiSink_->OnPTAppEvent(kUIEventAppEvent0, 0);
}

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

// Brings the application up and takes it down again. OnAfterInit looks up the host's modules,
// hands the web service to the managers, registers the idle handlers, runs the launch actions and
// then starts notifications and the messenger. If the command line names an action, both
// OnAfterInit and OnBeforeTerm take a short path instead, and the process quits once that action's
// uploads are answered. The web service pointer is borrowed from the host, may be null, and is
// forgotten but not deleted at shut-down. The order of the steps matters, since later ones read
// what earlier ones stored.
constexpr unsigned kIdleTimerPeriodMs = 100;

constexpr char kWebServiceModule[] = "com.Quivera.module.WebService";
constexpr char kWebServiceClass[] = "kelunet.class.IQVWebServiceAPI";
constexpr char kUpgradeModule[] = "com.kelunet.module.AutoUpgrade";
constexpr char kUpgradeClass[] = "kelunet.class.IQVAutoUpgradeAPI";

constexpr int kUIEventStarted = 69;
constexpr int kUIEventAppEvent0 = 42;

// The host's message-queue service, kept for the parts that look up host modules later.
Hux::IHuxMessageQueueService* g_mqService = nullptr;

// The result is untyped, so the class id and the type the caller casts to must belong together;
// the compiler cannot check it. A missing service or module gives null.
void* LookUpClass(Hux::IHuxMessageQueueService* service, const char* moduleId, const char* classId) {
  if (!service) return nullptr;
  Hux::IHuxMessageQueueClient* module = service->GetModule(moduleId);
  return module ? module->QueryInterface(classId) : nullptr;
}

}  // namespace

// Every step is journalled whether or not its component exists, so a test sees a dropped or moved step.
void CQVPTApp::OnAfterInit() {
  timer_ = std::make_unique<MyTimer>();
  timer_->Start(kIdleTimerPeriodMs);
  timer_->FollowLoopWork(true);
  AppJournal("start timer");

  if (Hux::CommandLine* cmd = Hux::CommandLine::ForCurrentProcess()) {
    Hux::CStringA action = cmd->GetSwitchValueASCII("action");
    // One text is compared with five different names, so at most one flag becomes true. An unknown
    // name sets none of them.
    if (!action.IsEmpty()) {
      uploadMemlogAction_ = action == "uploadMemlog";
      uploadCrashDumpAction_ = action == "uploadCrashDump";
      updateInstallOptionAction_ = action == "updateInstallOption";
      installDesktopShortcutAction_ = action == "installDesktopShortcut";
      monitorAndRecoverRoomsAction_ = action == "MonitorAndRecoverRooms";
    }
  }
  AppJournal("read action switch");
  // Leaves before any sink, setting or manager is touched, so an action process does only its
  // action. OnBeforeTerm makes the same test and undoes only what EnterActionMode set up.
  if (HasPendingAction()) {
    AppJournal("enter action mode");
    EnterActionMode();
    return;
  }
  AppJournal("no pending action");

  SetInvitationNotifySink(this);
  AppJournal("set invitation sink");
  if (dataHelper_) dataHelper_->LoadSettings();
  AppJournal("load data-helper settings");
  LoadSettings();
  AppJournal("load settings");
  if (Hux::IQVXAppContext* context = Hux::GetAppContext()) context->WriteString(u"fake.version", u"", u"CorvelChat");
  AppJournal("clear fake version");
  Hux::KeluVideoProcess_ExitCorrectly();
  AppJournal("mark video process exit");

  Hux::CStringW domain;
  GetWebDomain(domain, 0);
  GetClientActionHelper()->SetDomain(domain);
  // The helper is reached through a global accessor and keeps a pointer to this object until
  // OnBeforeTerm clears it.
  GetClientActionHelper()->SetSink(this);
  AppJournal("set client-action domain and sink");
  if (fbAuthHelper_) fbAuthHelper_->Init();
  AppJournal("init sign-in helper");

  g_mqService = HuxMQ_GetService();
  // Without the service, start-up ends here: no manager below is initialised, no launch action
  // runs and the started event is not posted. OnBeforeTerm still runs its full list of steps.
  if (!g_mqService) {
    AppJournal("no message-queue service");
    return;
  }
  AppJournal("get message-queue service");

  // Null if the host lacks the module. The managers below are then given null, and HandleLaunchURL
  // returns 0 for every text.
  webService_ = static_cast<QV_webservice::IQVWebServiceAPI*>(
      LookUpClass(g_mqService, kWebServiceModule, kWebServiceClass));
  if (webService_) {
    webService_->SetSink(webServiceSink_.get());
    webService_->SetAppInstance(this);
    webService_->SetGoogleAPISink(this);
    webService_->SetFileServiceSink(messenger_.get());
    webService_->SetXmppMicroServiceSink(this);
    webService_->SetDataProtectorPassword(GetDataProtectorPassword());
    // The host's client data here takes no web-service object: nothing is handed to it.
  }
  AppJournal("connect web service");

  // Comes after the look-up because it takes the web service pointer by value of that moment, and
  // before the launch actions, which may need meetings.
  if (meetingMgr_) meetingMgr_->Init(messenger_.get(), webService_, accountManager_.get());
  AppJournal("init meeting manager");

  auto* upgrade = static_cast<IQVAutoUpgradeAPI*>(LookUpClass(g_mqService, kUpgradeModule, kUpgradeClass));
  autoUpdateMgr_->Init(upgrade, webService_, this);
  AddIdleHandle(autoUpdateMgr_.get());
  AppJournal("init auto-update manager");
  outlookPluginHelper_->SetWebService(webService_);
  lyncPluginHelper_->SetWebService(webService_);
  AddIdleHandle(lyncPluginHelper_.get());
  AppJournal("give plug-in updaters the web service");
  confInstanceMgr_->Init(this, pingListManager_.get(), metricsCollector_.get());
  AddIdleHandle(confInstanceMgr_.get());
  // Set only after Init, so whoever sees the flag finds a manager that already has its pointers.
  confInstanceMgrWired_ = true;
  AppJournal("init meeting-process manager");
  abContactsHelper_->SetWebService(webService_);
  AddIdleHandle(abContactsHelper_.get());
  AppJournal("give address-book helper the web service");
  // The cast picks the idle-handler base of this object. Removal must use the same cast, because
  // another base of the same object can have a different address.
  AddIdleHandle(static_cast<Hux::IQVIdleHandler*>(this));
  AppJournal("register own idle handler");
  if (ptXmppMgr_) AddIdleHandle(ptXmppMgr_.get());
  // From here on RecreateDataHelper finds the helper in the idle list and registers its
  // replacement as well.
  if (dataHelper_) AddIdleHandle(dataHelper_.get());
  AppJournal("register chat idle handlers");

  RunCommandLineActions(Hux::CStringW());
  ProbeConfigFile();
  int started = 0;
  // Needs the web service and the meeting manager from above: a stored URL is not even parsed
  // without the web service.
  RunStoredLaunchAction(started);
  // An interrupted meeting is rejoined only if nothing was launched, so a launch asked for by the
  // user takes precedence.
  if (!started) confInstanceMgr_->ResumeRestartJoin();
  AppJournal("run launch actions");

  GetClientActionHelper()->ReplayPendingAction(this);
  AppJournal("replay client action");
  // The last argument reads the launch action that RunStoredLaunchAction may just have written, so
  // this step cannot move above it.
  p2pHelper_->Init(webService_, pingListManager_.get(), this, IsLaunchActionJoinOrStart());
  AppJournal("init P2P helper");
  pingListManager_->Init(this);
  AppJournal("init ping list");

  // StartMode reads the stored launch action too and therefore also has to wait for the launch
  // step.
  if (Hux::IQVUIProvider* provider = GetUIProvider()) provider->ReportAppState(StartMode(), 2, 0);
  AppJournal("report start mode");

  notificationMgr_->Init(this, this);
  notificationMgr_->SetWebService(webService_);
  notificationMgr_->SetServerUrl(GetGatewayHost());
  AppJournal("start notification manager");
  // Takes the notification manager, which is why that one is initialised first.
  messenger_->Init(this, 1, notificationMgr_.get(), metricsCollector_.get(), fileContentMgr_.get());
  AppJournal("start messenger");

  localshare_service::CreateLocalShareService(this);
  mediaAPI_->SetWorker(this);
  AppJournal("start local share and media bridge");

  // Posted last, so a sink that reacts to it finds every step above done.
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventStarted, 0);
  AppJournal("post started event");
}

// A stored join shows the window whatever "background" says.
int CQVPTApp::StartMode() {
  if (IsLaunchActionJoin() == 1) return 1;
  Hux::CommandLine* cmd = Hux::CommandLine::ForCurrentProcess();
  // The switch must be exactly "true" to give 3; any other value, or no switch, gives 0.
  return cmd && cmd->GetSwitchValueASCII("background") == "true" ? 3 : 0;
}

// Looks the module up afresh and leaves webService_ alone, so it also works before start-up has
// set that pointer and after shut-down has cleared it.
QV_webservice::IQVWebServiceAPI* CQVPTApp::FindWebServiceModule() {
  return static_cast<QV_webservice::IQVWebServiceAPI*>(
      LookUpClass(HuxMQ_GetService(), kWebServiceModule, kWebServiceClass));
}

// Connects only the web service's sink and application instance, then registers the idle handler
// and runs the action. Returns 0, with nothing registered, if there is no message-queue service.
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
    // The list receives the ids of the uploads still under way. Without a web service it stays
    // empty and the process quits at once.
    if (webService_) webService_->Iface6()->UploadMemoryLogs(&pendingMemlogUploads_);
    if (pendingMemlogUploads_.empty()) Hux::PostQuitMessage(0);
  } else if (uploadCrashDumpAction_) {
    int count = 0;
    CrashDumpCollector::CollectAndUpload(webService_, pendingCrashDumpUploads_, count);
    // The list and not the count decides: while an id is pending, the quit is left to
    // OnActionUploadResult.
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

// Crosses one answered upload off the list of the running action. With two ids pending the first
// answer leaves one, and the second empties the list and quits the process.
void CQVPTApp::OnActionUploadResult(const Hux::CStringW& requestId) {
  std::vector<Hux::CStringW>* list = nullptr;
  if (uploadMemlogAction_) {
    list = &pendingMemlogUploads_;
  } else if (uploadCrashDumpAction_) {
    list = &pendingCrashDumpUploads_;
  }
  // Outside the two upload actions no list is chosen, so results of ordinary uploads are ignored.
  if (!list) return;
  auto it = std::find(list->begin(), list->end(), requestId);
  // An unknown id, or one answered before, must not reach the empty test below, which could then
  // post a second quit.
  if (it == list->end()) return;
  list->erase(it);
  if (list->empty()) Hux::PostQuitMessage(0);
}

// Undoes EnterActionMode. The web service belongs to the host, so the pointer is dropped and not
// deleted.
void CQVPTApp::LeaveActionMode() {
  RemoveIdleHandle(static_cast<Hux::IQVIdleHandler*>(this));
  webService_ = nullptr;
}

void CQVPTApp::OnBeforeTerm() {
  // The timer goes first so that no tick arrives while the components below are being stopped.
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
  AppJournal("no pending action");
  // The meeting manager was given the messenger at start-up and has to let go of it before the
  // messenger stops further down.
  if (meetingMgr_) meetingMgr_->ClearMessengerLink();
  AppJournal("clear meeting-manager messenger link");
  ClearInvitationNotifySink();
  AppJournal("clear invitation sink");
  if (linkCrawler_) linkCrawler_->CancelAll();
  AppJournal("cancel link crawls");
  // Only stopped here. The pointer is kept, because the requests are released through it later,
  // and it is cleared after that.
  if (webService_) webService_->Stop(0);
  AppJournal("stop web service");
  notificationMgr_->Stop();
  AppJournal("stop notification manager");
  pingListManager_->Save();
  AppJournal("save ping list");
  p2pHelper_->Stop();
  AppJournal("stop P2P helper");
  RemoveIdleHandle(static_cast<Hux::IQVIdleHandler*>(this));
  AppJournal("remove own idle handler");
  confInstanceMgr_->Term();
  RemoveIdleHandle(confInstanceMgr_.get());
  AppJournal("stop meeting-process manager");
  abContactsHelper_->Detach();
  RemoveIdleHandle(abContactsHelper_.get());
  AppJournal("detach address-book helper");
  if (ptXmppMgr_) RemoveIdleHandle(ptXmppMgr_.get());
  if (dataHelper_) RemoveIdleHandle(dataHelper_.get());
  AppJournal("remove chat idle handlers");
  if (Hux::IQVUIProvider* provider = GetUIProvider()) provider->ReportAppState(1, 0, 0);
  AppJournal("report stop to UI provider");

  // The context is opened just for this write and destroyed again here. It is named by the first
  // launch text, which may be emptied only afterwards.
  if (Hux::IQVXAppContext* context = Hux::CreateAppContext(launchTexts_[0].c_str(), 0, 0)) {
    context->FlushAndClose();
    Hux::DestroyAppContext(context);
  }
  launchTexts_[0].Empty();
  AppJournal("flush configuration context");

  RemoveIdleHandle(autoUpdateMgr_.get());
  autoUpdateMgr_->Term();
  // Nothing may stay registered that the destructor deletes.
  RemoveIdleHandle(lyncPluginHelper_.get());
  AppJournal("stop auto-update manager");
  ipcWindow_->Uninit();
  AppJournal("uninit IPC window");
  if (fbAuthHelper_) fbAuthHelper_->Uninit();
  AppJournal("uninit sign-in helper");
  if (webService_) webService_->Iface4()->ReleaseAll();
  AppJournal("release web-service requests");
  // The host's client data was handed nothing at start-up, so there is nothing to take back.
  AppJournal("detach client data");
  // The helper is not owned by this object and would otherwise keep calling it after its
  // destruction.
  GetClientActionHelper()->SetSink(nullptr);
  AppJournal("clear client-action sink");
  if (meetingMgr_) {
    meetingMgr_->ClearMeetingList();
    meetingMgr_->ReleaseServerHistory();
    meetingMgr_->ReleaseCallOutClient();
  }
  AppJournal("release meeting lists");
  // Cleared after its last use above; the methods that test the pointer then behave as if there
  // were no web service.
  webService_ = nullptr;
  AppJournal("forget web service");
  messenger_->Stop();
  AppJournal("stop messenger");
  ReleaseAvatarCacheIndex();
  AppJournal("release avatar cache index");
  localshare_service::DestroyLocalShareService();
  AppJournal("destroy local share");
}

void CQVPTApp::OnAppActive() {
  // Coming to the front gives the token refresh its full number of tries again, as a restored
  // network does.
  tokenRefreshRetryCount_ = 0;
  messenger_->OnAppActive();
}

void CQVPTApp::OnAppInactive() {
  if (notificationSettingMgr_) notificationSettingMgr_->ResyncServices();
  messenger_->OnAppInactive();
}

void CQVPTApp::OnNetworkStateChanged(unsigned state, unsigned) {
  // State 0 means the network is there; every other state counts as no network.
  const int available = state == 0 ? 1 : 0;
  // A lost network leaves the count alone, so only a real recovery starts the tries afresh.
  if (available) tokenRefreshRetryCount_ = 0;
  notificationMgr_->OnNetworkChanged(available);
  messenger_->SetXmppReloginAllowed(available);
}

void CQVPTApp::OnAppEvent(unsigned eventId, const Hux::CStringW&) {
  // Only event 0 reaches the user interface; other events and the text are ignored.
  if (eventId == 0 && uiSink_) uiSink_->OnPTAppEvent(kUIEventAppEvent0, 0);
}

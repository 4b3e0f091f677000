/*
 * Builds and wires the messenger core and carries it through its life with a host, an account and
 * a chat session. Init comes first, since it gives the owned parts their pointers back to this
 * object; ResetForAccount and ApplyUserInfo then prepare the user's data, and ConnectXmpp refuses
 * to log in until that data has a jid. SignOut empties the per-account state but keeps host and UI
 * listener, while Stop lets go of both. Both first write or fail what still waits, because later
 * steps close the road to the store or the UI. The remaining methods mostly pass calls on to the
 * owned parts.
 */
#include "messenger/messenger.h"
#include "messenger_files/file_transfer_manager.h"

#include "hux/log.h"
#include "hux/random.h"
#include "maintenance/metrics_cache_collector.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "qv_webservice/crypto_service.h"
#include "sync/message_filter_impl.h"
#include "sync/sync_service.h"

namespace ns_kelu_messager {

// The transfer manager and the pending batch stay for the object's whole life. The unread adaptor
// does not: Stop destroys it and ResetForAccount makes the next one, so its users check for null.
CKeluMessenger::CKeluMessenger()
    : transfers_(std::make_unique<CKeluFileTransferManager>()),
      historyTracker_(std::make_unique<CHistoryRequestTracker>()),
      unreadAdaptor_(std::make_unique<UnreadDataAdaptorImpl>()),
      pendingBatch_(std::make_unique<PendingBatch>()) {}

CKeluMessenger::~CKeluMessenger() {
  WithdrawStickerAdds();
  messageEvents_.RemoveListener(&contactCache_);
  transfers_->Clear(nullptr);
  historyTracker_.reset();
  if (unreadAdaptor_) unreadAdaptor_->StopMarkSync();
  unreadAdaptor_.reset();
  messageFilter_.reset();
  pendingBatch_.reset();
  // The session goes before the store and the distributors it reaches through this object.
  xmpp_.Disconnect();
  // The sinks are detached only after Disconnect, so the session still has them while it closes
  // and holds no pointer to this object afterwards.
  xmpp_.SetSinks(nullptr, nullptr);
}

const Hux::CStringW& CKeluMessenger::NotificationTextOfKind(int kind) {
  // Function statics, because the method returns a reference: it stays valid however long a caller
  // keeps it.
  static const Hux::CStringW kPicture(u"%1$@ sent a picture");
  static const Hux::CStringW kFile(u"%1$@ sent a file");
  static const Hux::CStringW kVoice(u"%1$@ sent a voice message");
  static const Hux::CStringW kNone;
  switch (kind) {
    case 1: case 5: case 6: case 12: return kPicture;
    case 10: return kFile;
    case 2: return kVoice;
    default: return kNone;
  }
}

// Without a host the method returns halfway: the parts know each other, but the end-to-end setup,
// the contact cache's event listening, the file content manager and the history sync are left
// unwired.
void CKeluMessenger::Init(IKeluMessagerUtil* host, int flag, INOSChannelListener* notifier,
                          MetricsCacheCollector* metrics, MSGFileContentMgr* fileContent) {
  host_ = host;
  SetMetricsCollector(metrics);
  notifier_ = notifier;
  xmpp_.SetSinks(this, &muc_);
  // The user as a buddy reads its profile from the host; the flag makes its jid the messenger account's.
  data_.VCards().Myself().SetSource(flag, host);
  data_.SetVCardRequester(this);
  searchData_.SetSearchUtil(this);
  roomSearch_.SetSearchUtil(this);
  newFriends_.SetBuddyContainer(&data_);
  resendQueue_.Init(this, host, &data_, &e2e_);
  readState_.SetSink(this);
  muc_.Init(this, &xmpp_, &data_);
  accountFlag_ = flag;
  if (!host) return;
  e2e_.Setup(host->GetCryptoService(), this);
  // The authorities the installation carries (none: end-to-end encryption stays off).
  e2e_.SetTrustedCAList(LoadE2ETrustedAuthorities());
  // Only flag 0 opens a store here, from the host's login name and id, and only when both are
  // given. Otherwise the data waits for ApplyUserInfo.
  if (flag == 0) {
    Hux::CStringW login;
    Hux::CStringW id;
    host->GetMyLoginName(login);
    host->GetMyMessengerIdOrPhone(id, 0);
    if (!login.IsEmpty() && !id.IsEmpty()) {
      // The first argument is 0 for an id in the service's own domain and 1 for any other.
      // IsRegularJid asks host_, which therefore has to be set by now.
      data_.Init(IsRegularJid(id) ? 0 : 1, id, login, this, &messageEvents_, &fileEvents_);
    }
  }
  // The random factor lies between 60 and 120, both included, so the interval is a multiple of 5
  // from 300 to 600; a draw of 73 gives 365.
  metricsInterval_ = static_cast<uint32_t>(RandomInRange(60, 120)) * 5;
  contactCache_.SetHelper(this);
  messageEvents_.AddListener(&contactCache_);
  fileContent_ = fileContent;
  if (fileContent_) {
    fileContent_->BindOperator(this);
    fileContent_->BindFileInfoContainer(&data_);
    fileContent_->BindMessageContainer(&data_);
    fileContent_->BindSyncDataSink(this);
    fileContent_->BindWebSearcher(this);
    fileEvents_.AddListener(fileContent_->GetFileEventListener());
  }
  historyTracker_->SetContainers(&data_);
  historySyncHolder_.Create(this);
}

int CKeluMessenger::IsRegularJid(const Hux::CStringW& jid) const {
  // A jid of the service's own XMPP domain: its domain is that host exactly (a resource may follow), so a
  // look-alike such as name@host.evil or name@a@host is not one. Domains compare without case.
  if (jid.IsEmpty() || !host_) return 0;
  Hux::CStringW xmppHost;
  host_->GetXmppDomain(xmppHost, 0);
  const int at = jid.Find(u'@');
  // Rejects an id with no '@', with nothing before it, or with a '/' in the part before it, as in
  // a/b@host, where the '@' belongs to the resource.
  if (xmppHost.IsEmpty() || at <= 0 || jid.Left(at).Find(u'/') >= 0) return 0;
  const int slash = jid.Find(u'/', at + 1);
  // For ann@host/pc the '@' is at 3 and the slash at 8, so four characters from position 4 are
  // taken: host. Only the first '@' counts, so a second one stays in the domain and the comparison
  // fails.
  const Hux::CStringW domain = slash < 0 ? jid.Mid(at + 1) : jid.Mid(at + 1, slash - at - 1);
  return domain.CompareNoCase(xmppHost.c_str()) == 0 ? 1 : 0;
}

void CKeluMessenger::Stop() {
  // Deferred contact counts are written while the store is still open, not dropped.
  WriteContactBatch();
  // What never went out ends failed in the store and the UI alike, rather than "sending" until the next start.
  GiveUpUnsentMessages();
  // An empty time makes the next ConnectXmpp start a new metrics period instead of carrying on the
  // stored one.
  data_.SetLastMetricsCheckTime(Hux::Time());
  // Cleared only after the unsent messages were ended, since that step still tells the UI.
  // Disconnect below runs with neither listener nor host, so code reached from it must bear null
  // for both.
  ui_ = nullptr;
  host_ = nullptr;
  // The logout is counted only for a live session, so this has to be asked before Disconnect.
  if (xmpp_.IsLoggedIn() && metrics_) metrics_->OnLogout();
  xmpp_.Disconnect();
  e2e_.Stop();
  messageEvents_.RemoveListener(&contactCache_);
  contactCache_.Clear();
  historySyncHolder_.Destroy();
  if (historyTracker_) historyTracker_->Clear();
  sessionSignals_.Clear();
  if (pendingBatch_) pendingBatch_->Init();
  invitations_.Clear();
  // The registered marks service goes with the adaptor.
  handlers_.Clear();
  if (unreadAdaptor_) unreadAdaptor_->StopMarkSync();
  unreadAdaptor_.reset();
  data_.ClearMySignatureText();
}

void CKeluMessenger::OnAppActive() { xmpp_.Resume(GetInitialPresence()); }

void CKeluMessenger::OnAppInactive() {
  if (unreadAdaptor_) unreadAdaptor_->OnAppInactive();
  xmpp_.Suspend();
}

void CKeluMessenger::SetXmppReloginAllowed(int flag) { xmpp_.SetReloginAllowed(flag); }

// Returns Disconnect's result, whatever the later steps do. A new member that holds anything of
// the account has to be emptied here too, since the same object serves the next user.
int CKeluMessenger::SignOut() {
  if (xmpp_.IsLoggedIn() && metrics_) metrics_->OnLogout();
  data_.SetLastMetricsCheckTime(Hux::Time());
  GiveUpUnsentMessages();
  int result = xmpp_.Disconnect();
  resendQueue_.Clear();
  // This and the next two steps write to the signed-out user's store, so they must stay ahead of
  // data_.Reset(). The room archive ids are cleared only after CatchUpRefusedRooms has saved them.
  WriteContactBatch();
  StoreHeldSendsBeforeSignOut();
  CatchUpRefusedRooms(Hux::Time::Now());
  roomArchiveIds_.Clear();
  data_.Reset();
  ResetGiphyState();
  heldGroupMessages_.clear();
  pendingE2EFiles_.clear();
  parked_.Clear();
  unannounced_.clear();
  myPresence_ = 0;
  avatarFiles_.clear();
  avatarDownloads_.clear();
  emailResolutions_.clear();
  newFriends_.ClearAll();
  transfers_->Clear(nullptr);
  perLogin_.clear();
  catchUp_ = ArchiveCatchUp();
  storeRefusing_ = false;
  lastWriteTaken_ = true;
  refused_.clear();
  fetchedAgain_ = 0;
  refreshRequestTime_ = Hux::Time();
  e2e_.Init(Hux::CStringW(), Hux::CStringW(), Hux::CStringW(), Hux::CStringW(), Hux::CStringW(), 0);
  if (fileContent_) fileContent_->Stop();
  handlers_.Clear();
  if (historyTracker_) historyTracker_->Clear();
  sessionSignals_.Clear();
  if (unreadAdaptor_) unreadAdaptor_->StopMarkSync();
  invitations_.Clear();
  data_.ClearMySignatureText();
  stickerCallback_ = nullptr;
  WithdrawStickerAdds();
  e2ePolicyText_.Empty();
  messageFilter_.reset();
  if (pendingBatch_) pendingBatch_->Init();
  // Per-account values the store does not hold: no answer for the old account may reach the next one.
  messageUpdates_.Clear();
  extensionUpdates_.Clear();
  fileServiceRequests_.Clear();
  giphyDownloads_->Clear();
  vcardRequests_.clear();
  lastErrorCode_ = 0;
  fileShareRequests_.clear();
  listShares_.clear();
  rosterGroupNames_.clear();
  policy_ = ProfilePolicyRecord();
  metricsCheckTime_ = Hux::Time();
  // A ready notice still waiting for a listener is about the old account's data and must not be
  // delivered for the next one.
  pendingUserDataReady_ = 0;
  // The next account must not see this one's contacts, search results or rooms.
  contactCache_.Clear();
  searchData_.Clear();
  roomSearch_.Clear();
  return result;
}

// Replaces the unread adaptor, so a pointer taken earlier from GetUnreadAdaptorImpl is no longer
// valid. The emptied registry means that sync services have to be registered again afterwards.
void CKeluMessenger::ResetForAccount() {
  if (host_) accountOptionWord2_ = host_->GetAccountOptionWord2();
  handlers_.Clear();
  xmpp_.DropPendingPrivateStoreRequests();
  if (unreadAdaptor_) unreadAdaptor_->StopMarkSyncAtReset();
  unreadAdaptor_ = std::make_unique<UnreadDataAdaptorImpl>();
  WireUnreadAdaptor();
}

// The marks of the user whose data just opened: loaded from the user's database, fetched and committed
// through the web service.
void CKeluMessenger::WireUnreadAdaptor() {
  if (!unreadAdaptor_) return;
  unreadAdaptor_->SetSessionContainer(&data_);
  unreadAdaptor_->SetUISink(ui_);
  MarkServiceConfig config;
  config.webRequest = host_ ? host_->GetWebRequestService() : nullptr;
  unreadAdaptor_->GetMarkMsgMgr()->ConfigureService(config);
}

// The store is opened only when the jid differs from the open one; the same user signing in again
// keeps the data and gets no second ready notice. The roster group names, policy and settings are
// taken first, even if the store then fails to open.
void CKeluMessenger::ApplyUserInfo(const MessengerUserInfo& info) {
  rosterGroupNames_ = info.rosterGroupNames;
  policy_ = info.policy;
  settings_ = info.settings;
  if (!info.jid.IsEmpty() && info.jid != data_.GetUserKey()) {
    // The waiting counts belong to the previous user and have to reach that store before
    // InitWithAccount switches to another.
    WriteContactBatch();
    data_.InitWithAccount(info.jid, this, info.name, info.secondText, &messageEvents_, &fileEvents_);
    // No ready notice, and nothing handed on, for data that did not open.
    if (data_.GetUserKey() != info.jid) {
      Hux::LogError("messenger", "The user's messenger data could not be opened");
      return;
    }
    // Results of a search made for the previous user are not this one's.
    searchData_.Clear();
    signInRelease_.ForNewAccount();
    WireUnreadAdaptor();
    if (ui_) {
      ui_->OnUserDataReady();
    } else {
      // No listener yet: SetMsgUI gives the notice to the first one that is set.
      pendingUserDataReady_ = 1;
    }
  }
  // Contacts read the user's name and picture from the vCard, so each sign-in publishes the profile it brings.
  if (!info.jid.IsEmpty() && data_.GetUserKey() == info.jid) data_.VCards().MarkOwnVCardDirty();
  if (info.e2eEnabled == 1) InitE2EForUser(info);
  ReloadContactCache();
  historySyncHolder_.ResetForAccount();
  // The cursors are archive positions reached by the previous sign-in's history fetches; without
  // them paging starts afresh.
  archiveCursors_.clear();
  roomSearch_.Clear();
  if (!info.jid.IsEmpty()) muc_.SetAccount(info.jid);
}

void CKeluMessenger::InitE2EForUser(const MessengerUserInfo& info) {
  qvx_xmpp::LoginParam client;
  Hux::CStringW guid;
  Hux::CStringW osUser;
  if (host_) {
    host_->FillClientInfo(client);
    guid = host_->GetClientGUID();
    osUser = host_->GetWindowsUserSid();
  }
  e2e_.Init(info.jid, GetMyResource(), osUser, guid, client.clientText1, info.e2eValue);
  e2e_.LoadMyCert();
}

void CKeluMessenger::SetMsgUI(IKeluMessengerUISink* listener) {
  ui_ = listener;
  if (historyTracker_) historyTracker_->SetUISink(listener);
  if (unreadAdaptor_) unreadAdaptor_->SetUISink(listener);
  if (listener && pendingUserDataReady_) {
    // Cleared before the call, so a listener that sets itself again from inside the notice does
    // not get it twice.
    pendingUserDataReady_ = 0;
    listener->OnUserDataReady();
  }
}

int CKeluMessenger::ReservedOne() { return 1; }

// Answers 0 without an account and 1 when the session is already up, in both cases changing
// nothing; otherwise the answer is that of the login attempt.
int CKeluMessenger::ConnectXmpp(int mode) {
  if (GetMyJID().IsEmpty()) return 0;
  if (xmpp_.IsLoggedIn()) return 1;
  Hux::Time stored = data_.GetLastMetricsCheckTime();
  if (stored.is_null()) {
    metricsCheckTime_ = Hux::Time::MM_Now();
    data_.SetLastMetricsCheckTime(metricsCheckTime_);
  } else {
    metricsCheckTime_ = stored;
  }
  if (metrics_) metrics_->OnLogin();
  // Has to precede the login, because messages the server then delivers are timed after the newest
  // stored ones named here.
  FollowStoredChats();
  return xmpp_.LoginWithMode(mode);
}

void CKeluMessenger::SetMetricsCollector(MetricsCacheCollector* collector) {
  metrics_ = collector;
  // The upload's web service is the application's to give: the host services interface does not reach it.
  if (collector) collector->Init(&metricsStore_, nullptr);
}

void CKeluMessenger::RefreshAddressBookGroup() {
  CMessengerBuddyGroup* group = data_.GetAddressBookGroup();
  // Works by deletion. Row id and id text are copied into the map first, so nothing reads the
  // group object once the store has dropped it.
  if (group) RemoveBuddyGroups({{group->GetRowId(), group->GetIdText()}});
}

// The store deletes by row id while the UI knows groups by their id text, so the map is split in
// two. The UI is told last, when the store no longer has the groups.
void CKeluMessenger::RemoveBuddyGroups(const std::map<int32_t, Hux::CStringW>& groups) {
  if (groups.empty()) return;
  std::set<int32_t> rowIds;
  std::vector<Hux::CStringW> ids;
  for (const auto& [rowId, groupId] : groups) {
    rowIds.insert(rowId);
    ids.push_back(groupId);
  }
  data_.DeleteBuddyGroups(rowIds);
  if (ui_) ui_->OnBuddyGroupsChanged(ids);
}

void CKeluMessenger::SyncXmppSessionInfo() { xmpp_.UpdateLoginInfo(); }

int CKeluMessenger::CheckUserIdle(int idleMinutes, int* back, int enabled) {
  return idle_.Check(idleMinutes, back, enabled);
}

int CKeluMessenger::GetXmppKickedFlag() { return xmpp_.CanAutoLogin() ? 0 : 1; }
int CKeluMessenger::GetLastDisconnectFlag() { return xmpp_.IsBlocked(); }

Hux::CStringW& CKeluMessenger::GetUserDataPath(Hux::CStringW& out, const Hux::CStringW& name) {
  out = data_.GetUserDataPath(name, 1);
  return out;
}

// The store is asked first; with search set, a jid it does not know may still be found among the
// last contact search's results. excludeOwn applies to the store lookup only.
IKeluBuddy* CKeluMessenger::GetBuddyWithJID(const Hux::CStringW& jid, int excludeOwn, int search) {
  IKeluBuddy* buddy = data_.GetBuddy(jid, excludeOwn);
  return buddy || !search ? buddy : searchData_.FindResult(jid);
}
Hux::CStringW CKeluMessenger::GetMyJID() { return MyJidRef(); }

const Hux::CStringW& CKeluMessenger::MyJidRef() {
  // A static empty text, so that the returned reference is valid even when no account is set.
  static const Hux::CStringW kNone;
  return data_.Account().jid.IsEmpty() ? kNone : data_.MyJidRef();
}
int CKeluMessenger::IsXmppLoggedIn() { return xmpp_.IsLoggedIn() ? 1 : 0; }

void CKeluMessenger::ForwardNoticeToXmpp(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&,
                                         const Hux::CStringA&) {}
void CKeluMessenger::ReservedNoOp(const Hux::CStringW&, int) {}

void CKeluMessenger::PassWebResultToE2E(QV_webservice::BaseRequest* record, int flag, int value) {
  e2e_.ApplyWebResult(record, flag, value);
}
int CKeluMessenger::CheckXmppValue(int) { return 0; }

int CKeluMessenger::RegisterSyncService(ns_kelu_syncer::SyncableService* service) {
  return handlers_.RegisterSyncService(service);
}

// Answers 0 whether or not a handler took the record.
int32_t CKeluMessenger::ForwardToPendingMap(const qvx_xmpp::NotificationRecord& record) {
  handlers_.Deliver(record);
  return 0;
}
int CKeluMessenger::RegisterSyncServices(const std::vector<ns_kelu_syncer::PSSyncableService*>& services) {
  for (ns_kelu_syncer::PSSyncableService* service : services) handlers_.RegisterSyncService(service);
  return 1;
}
void CKeluMessenger::ResetMessageFilter(ns_im_notification::NotificationSettingMgrImpl* manager) {
  messageFilter_.reset();
  if (manager) messageFilter_ = std::make_unique<ns_im_notification::MessageFilterImpl>(manager, this);
}

// Built on first use and again after SignOut dropped it. While the host has no setting manager the
// result is null, and each call asks the host again.
ns_im_notification::MessageFilterImpl* CKeluMessenger::GetMessageFilter() {
  if (!messageFilter_ && host_) ResetMessageFilter(host_->GetNotificationSettingMgrForMessenger());
  return messageFilter_.get();
}

}  // namespace ns_kelu_messager

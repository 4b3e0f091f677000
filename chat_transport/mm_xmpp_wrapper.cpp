/*
 * Runs the login, retry and timeout state around one XMPP client. Login collects its input from
 * the messenger sink, OnTimer pumps the client and then decides on retries and timeouts, and the
 * client's callbacks move the state on from inside that pump. A non-null lastAttempt_ arms a
 * retry, delay_ is the number of seconds it waits, and connecting_ keeps a second login from
 * starting over one under way. SetSinks has to come before Login, which gives up without a
 * messenger sink.
 */
#include "chat_transport/mm_xmpp_wrapper.h"

#include "chat_transport/kelu_mm_xmpp_sink.h"
#include "chat_transport/msg_xmpp_muc_sink.h"
#include "hux/random.h"

namespace ns_kelu_messager {

namespace {

constexpr int32_t kXmppPort = 443;
constexpr int32_t kPresenceOffline = 5;
// SetPresence answers this when it called Login instead of setting a presence.
constexpr int32_t kSetPresenceLoginStarted = 4;
constexpr int64_t kStartTimeoutSeconds = 15;
constexpr int64_t kProgressTimeoutSeconds = 12;
constexpr int64_t kReadyTimeoutSeconds = 20;
constexpr int64_t kHourlyRefreshMinutes = 60;
constexpr int64_t kRoomListRefreshMinutes = 15;
constexpr int32_t kProgressConnected = 2;
constexpr int32_t kDisconnectTypeForcedStop = 18;

// A span in the future counts as elapsed, so a clock set back makes the check due at once.
bool Elapsed(Hux::Time since, Hux::Time now, int64_t seconds) {
  const int64_t passed = (now - since).InSeconds();
  return now < since || passed >= seconds;
}

// Jitter comes from the system's entropy, not a clock-seeded rand(): clients that lost the server in the
// same second would otherwise all return at the same moment.
int32_t Jitter(int32_t span) { return static_cast<int32_t>(Hux::SystemRandom32() % static_cast<uint32_t>(span)); }

}  // namespace

bool PendingRosterRequest::IsExpired(Hux::Time now) const {
  return startTime.is_null() || Elapsed(startTime, now, kExpirySeconds);
}

CKeluMMXmppWrapper::CKeluMMXmppWrapper() {
  client_ = qvx_xmpp::CreateXmppClient();
  if (client_) {
    client_->SetClientSink(this);
    client_->SetBuddyListMgrSink(this);
    client_->SetPresenceMgrSink(this);
    client_->SetIMMgrSink(this);
    client_->SetGroupChatMgrSink(this);
  }
  retryQueue_ = std::make_unique<PrivateStoreRetryQueue>(client_);
}

CKeluMMXmppWrapper::~CKeluMMXmppWrapper() {
  // Emptied before the client goes, so a disconnect reported during its destruction would find no
  // sends to pass to the sink.
  pendingSends_.clear();
  qvx_xmpp::DestroyXmppClient(client_);
  client_ = nullptr;
  presenceMap_.clear();
  retryQueue_.reset();
  pendingPS_.clear();
}

void CKeluMMXmppWrapper::SetSinks(IKeluMMXmppSink* messengerSink, IMSGXmppMUCSink* mucSink) {
  // Both pointers are kept without ownership, so they must stay valid until they are replaced or
  // the session ends.
  sink_ = messengerSink;
  mucSink_ = mucSink;
}

// ---- Back-off ----

void CKeluMMXmppWrapper::ResetBackoff(int32_t delay, int32_t longDelay) {
  // Zero asks for a short random wait: Jitter(3) is 0 to 2, so delay_ becomes 1 to 3 seconds.
  if (delay == 0) {
    delay = Jitter(3) + 1;
  }
  delay_ = delay;
  longDelay_ = longDelay;
  attemptCount_ = 0;
}

void CKeluMMXmppWrapper::NextBackoff() {
  // A resource conflict retries after a fixed 3 seconds and does not count as an attempt.
  if (resourceConflict_) {
    delay_ = 3;
    return;
  }
  attemptCount_ += 1;
  // After a plain reset the calls give 6 to 15 seconds, then 30 to 120, then a steady 120. A set
  // longDelay_ replaces the first step with 30 to 120 and is used up by it.
  if (longDelay_) {
    delay_ = Jitter(91) + 30;
    longDelay_ = 0;
  } else if (attemptCount_ == 1) {
    delay_ = Jitter(10) + 6;
  } else if (attemptCount_ == 2) {
    delay_ = Jitter(91) + 30;
  } else {
    delay_ = 120;
  }
}

// ---- Login and disconnect ----

int32_t CKeluMMXmppWrapper::Login() {
  reconnectPending_ = 0;
  // Tested before the resets below, so a second call does not wipe the state of a login under way.
  // A result of 0 does not prove that a login began, as missing input also gives 0; TryLoginNow
  // reads connecting_ instead.
  if (connecting_) return 0;
  reloginDisabled_ = 0;
  rosterReceived_ = 0;
  blocked_ = 0;
  presenceMap_.clear();
  // Disarms the retry. If the address or credentials are missing below, the timer makes no further
  // try until something sets lastAttempt_ again.
  lastAttempt_ = Hux::Time();
  vcardsRequested_ = 0;
  if (!client_ || !sink_) return 0;

  Hux::CStringW host;
  int32_t port = kXmppPort;
  if (!sink_->GetXmppServerAddress(&host, &port)) return 0;
  Hux::CStringW user, password;
  if (!sink_->GetXmppLoginCredentials(&user, &password)) return 0;
  if (user.IsEmpty() || password.IsEmpty()) return 0;

  // Set only once all input is there, and before the UI is notified, so the UI can already see the
  // attempt. It stays set even if the client's Login fails; OnTimer's timeout then ends the
  // attempt and arms the next one.
  connecting_ = 1;
  const Hux::Time now = Hux::Time::Now();
  connectStart_ = now;
  readyTime_ = Hux::Time();
  progressTime_ = now;
  sink_->NotifyUIConnectState();

  qvx_xmpp::LoginParam param(host, port, user, password, sink_->GetMessengerClientCode());
  Hux::CStringW status;
  const Hux::CStringW resource = sink_->GetMyResource();
  const int64_t reserved = sink_->GetReservedLoginValue();
  const int32_t presence = sink_->GetInitialPresence();
  sink_->GetPresenceStatusText(&status);
  param.SetResourcePart(resource, reserved, presence, status);
  param.loginFlag = 1;
  sink_->FillClientInfo(&param);
  sink_->GetRosterGroupNames(&param.groupNames);
  sink_->FillLoginExtras(&param.reservedFlag, &param.reservedList1, &param.reservedList2, &param.reservedText);
  param.resourceConflict = resourceConflict_;

  int32_t conflict = 0;
  const int32_t result = client_->Login(param, &conflict);
  if (result == 0) {
    // The conflict mark serves one accepted login: the login that carried it clears it, while a
    // conflict reported by a login without it sets it for the next one.
    if (resourceConflict_) {
      resourceConflict_ = 0;
    } else if (conflict) {
      resourceConflict_ = 1;
    }
  }
  // Request ids and retries from an earlier connection must not carry over into this session.
  ClearPendingPrivateStore();
  pendingRequestIds_.clear();
  retryQueue_->Clear();
  return result;
}

int32_t CKeluMMXmppWrapper::LoginWithMode(int32_t mode) {
  loginMode_ = mode;
  return Login();
}

int32_t CKeluMMXmppWrapper::Disconnect() {
  if (!client_) return 0;
  // lastAttempt_ is left alone, so this call by itself arms no retry; OnTimer sets it afterwards
  // when it wants another try.
  connecting_ = 0;
  connectStart_ = Hux::Time();
  progressTime_ = Hux::Time();
  pendingRequestIds_.clear();
  retryQueue_->Clear();
  ClearPendingPrivateStore();
  return client_->Disconnect(1);
}

bool CKeluMMXmppWrapper::IsLoggedIn() {
  if (!client_) return false;
  int32_t loggedIn = 0;
  // A failed query counts as not logged in, whatever the flag holds.
  return client_->IsLoggedIn(&loggedIn) == 0 && loggedIn != 0;
}

int32_t CKeluMMXmppWrapper::SetPresence(int32_t state, const Hux::CStringW& statusText) {
  const bool loggedIn = IsLoggedIn();
  if (state == kPresenceOffline && loggedIn) {
    Disconnect();
    return 0;
  }
  // The requested state and text are not handed to this login, which takes its initial presence
  // from the sink.
  if (state != kPresenceOffline && !loggedIn) return Login() == 0 ? kSetPresenceLoginStarted : 0;
  qvx_xmpp::IQVXXmppPresenceMgr* mgr = PresenceMgr();
  if (!mgr) return kSinkMissing;
  return mgr->SetPresence(state, statusText);
}

void CKeluMMXmppWrapper::Resume(int32_t value) {
  autoLogin_ = 1;
  ResetBackoff(0, 0);
  // A live session is only resumed. Otherwise a login starts at once, without waiting for delay_,
  // unless a refusal, a block or the relogin switch forbids it.
  if (IsLoggedIn()) {
    client_->Resume(value);
  } else if (!reloginDisabled_ && !blocked_ && reloginAllowed_ && !connecting_) {
    Login();
  }
}

void CKeluMMXmppWrapper::Suspend() {
  // The connection stays up and is only marked away, but if it drops, retries wait for Resume
  // unless the sink reports a meeting.
  autoLogin_ = 0;
  if (!IsLoggedIn()) return;
  if (qvx_xmpp::IQVXXmppPresenceMgr* mgr = PresenceMgr()) mgr->GoAway();
}

void CKeluMMXmppWrapper::SetReloginAllowed(int32_t flag) {
  reloginAllowed_ = flag;
  if (flag && CanAutoLogin()) {
    ResetBackoff(0, 0);
    if (!reloginDisabled_ && !blocked_ && !connecting_) Login();
  } else if (connecting_) {
    ResetBackoff(0, 0);
    // Withdrawing the permission cancels the attempt under way and reports it as a connect
    // timeout; when connecting_ is clear, nothing is disconnected here.
    if (!flag) {
      Disconnect();
      if (sink_) sink_->OnXmppLoggedIn(kXmppEventConnectTimeout, Hux::Time(), Hux::CStringA());
    }
  }
}

void CKeluMMXmppWrapper::MarkReconnectNeeded() {
  // Makes the next retry go to the sink's OnXmppSessionReady before any login. connecting_ has to
  // be cleared as well, because RetryPending refuses while it is set.
  reconnectPending_ = 1;
  lastAttempt_ = Hux::Time::Now();
  connecting_ = 0;
  connectStart_ = Hux::Time();
  progressTime_ = Hux::Time();
}

void CKeluMMXmppWrapper::UpdateLoginInfo() {
  if (!client_ || !sink_) return;
  qvx_xmpp::LoginParam param;
  sink_->FillClientInfo(&param);
  client_->SetLoginInfo(param);
  if (param.clientText2.IsEmpty() && param.reservedTexts[2].IsEmpty()) client_->QueryLoginValue(param.clientText1);
}

Hux::CStringW CKeluMMXmppWrapper::GetClientText() {
  Hux::CStringW text;
  if (client_) client_->GetClientText(&text);
  return text;
}

// Being busy in a meeting overrides the autoLogin_ that Suspend cleared.
bool CKeluMMXmppWrapper::CanAutoLogin() { return (sink_ && sink_->IsBusyInMeeting(1) != 0) || autoLogin_ != 0; }

bool CKeluMMXmppWrapper::RetryPending() {
  return !reloginDisabled_ && !blocked_ && !lastAttempt_.is_null() && CanAutoLogin() && reloginAllowed_ && !connecting_;
}

void CKeluMMXmppWrapper::TryAgain() {
  // Taken before the try, so the longer wait is already in place if this try fails.
  NextBackoff();
  if (reconnectPending_) {
    // The sink gets its turn first; with lastAttempt_ null the timer does not repeat the request
    // until a login or a failure arms it again.
    lastAttempt_ = Hux::Time();
    reconnectPending_ = 0;
    if (sink_) sink_->OnXmppSessionReady();
  } else {
    Login();
  }
}

int32_t CKeluMMXmppWrapper::TryLoginNow() {
  if (IsLoggedIn() || connecting_) return 1;
  // Skips only the wait of delay_; the other conditions for a retry still hold.
  if (!RetryPending()) return 0;
  const bool refreshFirst = reconnectPending_ != 0;
  TryAgain();
  // The account is refreshed before the login, or the connection is being made.
  return refreshFirst || connecting_ || IsLoggedIn() ? 1 : 0;
}

// ---- Tick ----

void CKeluMMXmppWrapper::OnTimer() {
  // Callbacks run in here and may change any of the state tested below, so the clock is read
  // afterwards.
  if (client_) client_->Process();
  Hux::Time now = Hux::Time::Now();

  if (hourlyRefresh_.is_null() || Elapsed(hourlyRefresh_, now, kHourlyRefreshMinutes * 60)) {
    // The stamp moves only when a refresh was requested, so while the profile is not old this test
    // repeats on every tick.
    if (sink_ && sink_->IsProfileStampOld()) {
      sink_->OnXmppSessionReady();
      hourlyRefresh_ = now;
    }
  }

  if (RetryPending() && Elapsed(lastAttempt_, now, delay_)) TryAgain();

  ExpireRosterRequests(now);
  retryQueue_->OnTimer();

  // Read again because TryAgain may just have set connectStart_. Against the older time that start
  // would lie in the future, which Elapsed treats as elapsed, and the new login would time out at
  // once.
  now = Hux::Time::Now();
  if (connecting_ && !IsLoggedIn() && (!connectStart_.is_null() || !progressTime_.is_null())) {
    // Two limits run side by side: 12 seconds to reach the connected state and 15 for the login.
    // If the connection is up after 5 seconds, progressTime_ is null and only the 15 seconds still
    // count.
    const bool startTimeout = !connectStart_.is_null() && Elapsed(connectStart_, now, kStartTimeoutSeconds);
    const bool progressTimeout = !progressTime_.is_null() && Elapsed(progressTime_, now, kProgressTimeoutSeconds);
    if (startTimeout || progressTimeout) {
      Disconnect();
      if (sink_) sink_->OnXmppLoggedIn(kXmppEventConnectTimeout, Hux::Time(), Hux::CStringA());
      // A start timeout begins the back-off anew at 3 seconds; a progress timeout alone keeps the
      // delay_ that NextBackoff chose.
      if (startTimeout) ResetBackoff(3, 0);
      lastAttempt_ = now;
      progressTime_ = now;
    }
  }

  // Being logged in is not enough: readyTime_ must also be set within 20 seconds of connectStart_,
  // or the session is dropped and tried again.
  if (readyTime_.is_null() && IsLoggedIn() && Elapsed(connectStart_, now, kReadyTimeoutSeconds)) {
    Disconnect();
    if (sink_) sink_->OnXmppLoggedIn(kXmppEventNotReady, Hux::Time(), Hux::CStringA());
    lastAttempt_ = now;
  }
}

// ---- Client sink: connection ----

int32_t CKeluMMXmppWrapper::OnLoggedIn(int32_t, const Hux::Time& serverTime, uint32_t flags,
                                       const Hux::CStringA& text) {
  if (!sink_ || !mucSink_) return kSinkMissing;
  loginMode_ = 0;
  ResetBackoff(0, 0);
  resourceConflict_ = 0;
  sink_->OnXmppLoggedIn(kXmppEventLoggedIn, serverTime, text);
  rosterVersionRequested_ = 0;
  if (!client_) return 0;
  if (text.IsEmpty()) {
    Hux::CStringW ignored;
    client_->SessionValue(0, &ignored);
  }

  if (flags & qvx_xmpp::kLoginFlagRosterSync) {
    Hux::CStringW syncId;
    sink_->GetGroupBuddiesSyncSession(&syncId);
    // A saved sync id fetches only what changed since then; without one the full roster is needed.
    if (!syncId.IsEmpty()) {
      Hux::CStringW id;
      client_->RequestRosterSince(syncId, &id);
    } else {
      RequestRosterFull();
    }
  } else {
    Hux::CStringW id;
    // Only a request the client accepted is recorded as pending.
    if (client_->RequestRoster(&id) == 0) {
      PendingRosterRequest entry;
      entry.kind = PendingRosterRequest::kRoster;
      AddPendingRequest(id, entry);
    }
  }

  const Hux::Time fetched = mucSink_->GetRoomVersionFetchTime();
  // Limits the room list to one request per 15 minutes of fetch age, so quick reconnects do not
  // repeat it.
  if (fetched.is_null() || Elapsed(fetched, Hux::Time::Now(), kRoomListRefreshMinutes * 60)) {
    if (qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr()) {
      Hux::CStringW id;
      mgr->RequestRoomList(Hux::CStringW(), &id);
    }
  }
  return 0;
}

int32_t CKeluMMXmppWrapper::OnLoginFailed(int32_t) { return 0; }

int32_t CKeluMMXmppWrapper::OnConnectProgress(int32_t state) {
  // Lifts the 12-second progress limit; the 15 seconds from connectStart_ go on.
  if (state == kProgressConnected) progressTime_ = Hux::Time();
  return 0;
}

int32_t CKeluMMXmppWrapper::OnDisconnected(int32_t type, uint32_t flags) {
  // Once set, the refusal outlasts later disconnects and is lifted only by Login, whereas blocked_
  // is set anew from each disconnect's flags.
  if (!reloginDisabled_) {
    reloginDisabled_ = (flags & qvx_xmpp::kDisconnectNoRelogin) && (type == 1 || type == 16);
  }
  if (reloginDisabled_) loginMode_ = 0;
  blocked_ = (flags & qvx_xmpp::kDisconnectBlocked) ? 1 : 0;
  // The first retry waits 10 to 24 seconds, and longDelay_ then makes the following wait 30 to
  // 120.
  if (flags & qvx_xmpp::kDisconnectLongBackoff) ResetBackoff(Jitter(15) + 10, 1);

  std::map<Hux::CStringW, Hux::CStringW> sends;
  // Swapped out first, so a sink call that changes pendingSends_ cannot disturb the loop.
  sends.swap(pendingSends_);
  if (sink_) {
    for (const auto& [messageId, sessionId] : sends) sink_->OnMessageUpdateText(sessionId, messageId);
  }
  pendingRequests_.clear();

  const Hux::Time now = Hux::Time::Now();
  if (sink_) {
    sink_->OnXmppLoggedIn(type, Hux::Time(), Hux::CStringA());
    if (flags & qvx_xmpp::kDisconnectRefreshAccountFirst) {
      lastAttempt_ = now;
      reconnectPending_ = 1;
    }
  }
  // Type 18 retries after 1 to 3 seconds, overriding a long back-off set above. Types 16 and 17
  // arm no retry here, unless the refresh flag did so above; other types keep the current delay_.
  if (type == kDisconnectTypeForcedStop) {
    lastAttempt_ = now;
    ResetBackoff(0, 0);
  } else if (type != 16 && type != 17) {
    lastAttempt_ = now;
  }
  connecting_ = 0;
  connectStart_ = Hux::Time();
  progressTime_ = Hux::Time();
  return 0;
}

// ---- Client sink: forwarding ----

int32_t CKeluMMXmppWrapper::OnHostWebServiceCall2(const Hux::CStringA& url,
                                                  std::vector<qvx_xmpp::ProxyRecord>& proxies) {
  // In this and the forwards below, a missing sink answers 0, the same value as kSinkHandled,
  // unlike OnLoggedIn, which answers kSinkMissing.
  return sink_ ? sink_->CallHostWebServiceIface4Op2(url, proxies) : 0;
}

int32_t CKeluMMXmppWrapper::OnHostWebServiceCall4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) {
  return sink_ ? sink_->CallHostWebServiceIface4Op4(first, a, b, c, d) : 0;
}

int32_t CKeluMMXmppWrapper::OnBuddyProfileChanged(const Hux::CStringW& jid) {
  return sink_ ? sink_->OnBuddyProfileChanged(jid) : 0;
}

int32_t CKeluMMXmppWrapper::OnClientFlagEvent(const Hux::CStringW& value, bool flag) {
  // The sink receives the flag as -1 for true and 0 for false.
  return sink_ ? sink_->ForwardClientFlagEvent(value, flag ? -1 : 0) : 0;
}

int32_t CKeluMMXmppWrapper::OnMarkUnreadChanged(const Hux::CStringA& text, bool flag) {
  return sink_ ? sink_->OnMarkUnreadChanged(text, flag ? -1 : 0) : 0;
}

int32_t CKeluMMXmppWrapper::OnMarkUnreadSessions(const qvx_xmpp::MarkUnreadRecord& record) {
  return sink_ ? sink_->OnMarkUnreadSessions(record) : 0;
}

int32_t CKeluMMXmppWrapper::OnHistorySyncProgress(const Hux::CStringW& requestId, int32_t code,
                                                  const std::vector<Hux::CStringW>& items) {
  return sink_ ? sink_->OnHistorySyncProgress(requestId, code, items) : 0;
}

int32_t CKeluMMXmppWrapper::OnHistorySyncDone(const Hux::CStringW& requestId) {
  return sink_ ? sink_->OnHistorySyncDone(requestId) : 0;
}

int32_t CKeluMMXmppWrapper::OnSessionMarksFetched(int32_t value, int32_t count,
                                                  const std::vector<Hux::CStringW>& sessionIds) {
  return sink_ ? sink_->OnSessionMarksFetched(value, count, sessionIds) : 0;
}

int32_t CKeluMMXmppWrapper::OnSessionMarksChanged(const std::vector<Hux::CStringW>& added,
                                                  const std::vector<Hux::CStringW>& removed) {
  return sink_ ? sink_->OnSessionMarksChanged(added, removed) : 0;
}

int32_t CKeluMMXmppWrapper::OnSessionMarkRecord(const qvx_xmpp::SessionMarkRecord& record) {
  return sink_ ? sink_->OnSessionMarkRecord(record) : 0;
}

int32_t CKeluMMXmppWrapper::OnE2EPolicyText(const Hux::CStringW& jid, const Hux::CStringW& text) {
  return sink_ ? sink_->OnE2EPolicyText(jid, text) : 0;
}

int32_t CKeluMMXmppWrapper::OnNotificationRecord(const qvx_xmpp::NotificationRecord& record) {
  return sink_ ? sink_->ForwardToPendingMap(record) : 0;
}

int32_t CKeluMMXmppWrapper::OnRefreshOwnProfile() { return sink_ ? sink_->RefreshOwnProfile() : 0; }

int32_t CKeluMMXmppWrapper::BeginDataTransaction() { return sink_ ? sink_->BeginDataTransaction() : 0; }

int32_t CKeluMMXmppWrapper::EndDataTransaction() { return sink_ ? sink_->EndDataTransaction() : 0; }

// ---- Managers ----

qvx_xmpp::IQVXXmppBuddyListMgr* CKeluMMXmppWrapper::RosterMgr() {
  // The manager is asked of the client on each call and stays null without a client, so callers
  // have to test it.
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = nullptr;
  if (client_) client_->GetBuddyListMgr(&mgr);
  return mgr;
}

qvx_xmpp::IQVXXmppPresenceMgr* CKeluMMXmppWrapper::PresenceMgr() {
  qvx_xmpp::IQVXXmppPresenceMgr* mgr = nullptr;
  if (client_) client_->GetPresenceMgr(&mgr);
  return mgr;
}

qvx_xmpp::IQVXXmppIMMgr* CKeluMMXmppWrapper::IMMgr() {
  qvx_xmpp::IQVXXmppIMMgr* mgr = nullptr;
  if (client_) client_->GetIMMgr(&mgr);
  return mgr;
}

// On a null result OnLoggedIn skips the room list and still completes.
qvx_xmpp::IQVXGroupChatMgr* CKeluMMXmppWrapper::GroupChatMgr() {
  qvx_xmpp::IQVXGroupChatMgr* mgr = nullptr;
  if (client_) client_->GetGroupChatMgr(&mgr);
  return mgr;
}

}  // namespace ns_kelu_messager

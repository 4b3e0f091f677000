#pragma once
// The application's own XMPP manager for the older social-network chat. It owns a second client of the XMPP
// client library (never logged in by this module), feeds what the client reports into the PT data helper and
// reports connection changes to the user interface. Main thread only: the client is pumped from OnIdle.
//
// The client's callbacks map onto the manager's handlers as follows: the buddy-added callback carries no
// state, so the roster item's own subscription state is applied; the own-presence callback's text is the own
// jid; buddy information carries the avatar value only.

#include <cstdint>

#include "chat_transport/im_helper.h"
#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/sink_defaults.h"
#include "qvx_xmpp/xmpp_client.h"

class CQVXBuddyItem;
class CQVPTDataHelper;
class ILegacyChatHost;
class IQVXBuddyItem;

class CQVXPTXmppMgr : public IQVXIMHelper,
                      public qvx_xmpp::DefaultQVXXmppClientSink,
                      public qvx_xmpp::DefaultQVXXmppBuddyListMgrSink,
                      public qvx_xmpp::DefaultQVXXmppPresenceMgrSink,
                      public qvx_xmpp::DefaultQVXXmppIMMgrSink,
                      public Hux::IQVIdleHandler {
 public:
  static constexpr int kNoClient = 3;
  static constexpr int kDefaultPort = 5222;
  // UI events.
  static constexpr int kEventLoginState = 8;
  static constexpr int kEventRosterReceived = 10;
  static constexpr int kEventLoginFailed = 14;
  static constexpr int kEventConnectProgressBase = 17;  // + progress type 1..3
  static constexpr int kEventReconnectDue = 21;
  // Values of the login-state event.
  static constexpr int kStateLoggedIn = 0;
  static constexpr int kStateDisconnected = 1;
  static constexpr int kStateSessionEnded = 2;
  static constexpr int kStateLongRetry = 5;
  // Disconnect types with their own handling.
  static constexpr int kDisconnectSessionEnded = 16;
  static constexpr int kDisconnectLoginFailure = 17;
  // Reconnect delays grow by 3 s up to 200 s; a run of failures is reported from 6 s on.
  static constexpr int kReconnectStepSeconds = 3;
  static constexpr int kReconnectMaxSeconds = 200;
  static constexpr unsigned kReportFromSeconds = 6;
  // Avatar refresh runs: at most once a minute, 50 buddies per run for long lists.
  static constexpr size_t kAvatarBatch = 50;

  struct ReconnectTimer {
    Hux::Time start;
    int armed = 0;
    unsigned lastDelay = 0;
    int fired = 0;
  };

  // The message-state item handed to the UI with item event 5.
  struct MessageStateRecord {
    Hux::CStringW jid;
    int state = 0;
  };

  // `host` (not owned, may be null) is the application. The client comes from the XMPP client library;
  // without one every operation answers its "no client" value.
  explicit CQVXPTXmppMgr(ILegacyChatHost* host = nullptr);
  virtual ~CQVXPTXmppMgr();
  CQVXPTXmppMgr(const CQVXPTXmppMgr&) = delete;
  CQVXPTXmppMgr& operator=(const CQVXPTXmppMgr&) = delete;

  // IQVXIMHelper
  int Login(int /*loginType*/) override { return 1; }
  int SendMessage(const Hux::CStringW& to, const Hux::CStringW& text, int file) override;
  int SendFromSource(ILegacySendSource* source, int a, int b) override;
  int SignInWithGoogleToken(const Hux::CStringW& /*email*/, const Hux::CStringW& /*token*/) override { return 0; }
  int SetPresence(int a, const Hux::CStringW& b) override;
  int IsLoggedIn() override;
  IQVXIMSession* FindSession(const Hux::CStringW& jid) override;
  Hux::CStringW GetOwnJid() override;
  IQVXIMMessage* CreateMessage(const Hux::CStringW& peer) override;
  int IsDisconnected() override { return disconnected_; }
  int GetStateWordA() override { return stateWordA_; }
  int SendChatState(const Hux::CStringW& jid, int state) override;
  int IsRosterReceived() override { return rosterReceived_; }
  int AddBuddy(const Hux::CStringW& jid) override;
  int RemoveBuddy(const Hux::CStringW& jid) override;
  int AnswerSubscription(const Hux::CStringW& jid, int accept) override;
  int RosterOp9(const Hux::CStringW& jid) override;
  int GetSubscriptions(std::vector<IQVIMSubscription*>& out) override;
  int RequestSubscription(const Hux::CStringW& jid) override;

  // qvx_xmpp::IQVXXmppClientSink
  int32_t OnLoggedIn(int32_t reserved, const Hux::Time& serverTime, uint32_t flags,
                     const Hux::CStringA& text) override;
  int32_t OnLoginFailed(int32_t code) override;
  int32_t OnConnectProgress(int32_t state) override;
  int32_t OnDisconnected(int32_t type, uint32_t flags) override;
  int32_t OnHostWebServiceCall2(const Hux::CStringA& url, std::vector<qvx_xmpp::ProxyRecord>& proxies) override;
  int32_t OnHostWebServiceCall4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) override;
  // qvx_xmpp::IQVXXmppBuddyListMgrSink
  int32_t OnRosterReceived() override;
  int32_t OnBuddiesUpdated(const std::vector<qvx_xmpp::RosterItemParam>& items) override;
  int32_t OnBuddyRemoved(const Hux::CStringW& jid) override;
  int32_t OnBuddyNameChanged(const Hux::CStringW& jid, const Hux::CStringW& name) override;
  int32_t OnBuddyRecord(const qvx_xmpp::RosterItemParam& item) override;
  int32_t OnBuddyAdded(const Hux::CStringW& jid) override;
  int32_t OnBuddyDeleted(const Hux::CStringW& jid) override;
  int32_t OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnSubscriptionWithdrawn(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  // qvx_xmpp::IQVXXmppPresenceMgrSink
  int32_t OnPresence(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                     const qvx_xmpp::PresenceResourceRecord& status) override;
  int32_t OnBuddyInformation(const Hux::CStringW& jid, const Hux::CStringW& info) override;
  int32_t OnOwnPresence(int32_t state, const Hux::CStringW& text) override;
  // qvx_xmpp::IQVXXmppIMMgrSink
  int32_t OnIMMessage(const qvx_xmpp::IMMessageParam& message) override;
  int32_t OnMessageState(const Hux::CStringW& jid, int32_t state) override;

  // Hux::IQVIdleHandler
  void OnIdle() override;
  Hux::TimeDelta IdleDueIn(Hux::Time now) override;

  // Hooks the application calls at sign-in, logout and Facebook preparation; they do nothing here.
  int PrepareSignIn(void* /*context*/) { return 0; }
  void NoOpNoArg() {}
  void OnAppActive() {}
  void OnAppInactive() {}

  // The application's own send of a chat text: filed whatever the send answered; true when it went out.
  int SendAndRecordMessage(const Hux::CStringW& jid, const Hux::CStringW& text);
  int RefreshAvatars(bool force);
  int RefreshBuddyAvatar(IQVXBuddyItem* buddy, int force, Hux::Time now);
  // Buddy information (value, name) of a jid: the avatar value of its first buddy; 3 for an unknown jid.
  int HandleBuddyInformation(const Hux::CStringW& jid, const Hux::CStringW& value, const Hux::CStringW& name);
  // Whether the reconnect timer is due (then disarmed with the next delay remembered).
  bool IsReconnectDue();
  // The same question without disarming the timer.
  bool IsReconnectTimerDue() const;

  const ReconnectTimer& GetReconnectTimer() const { return reconnect_; }
  int GetAvatarCursor() const { return avatarCursor_; }
  qvx_xmpp::IQVXXmppClient* GetClient() const { return client_; }

 private:
  CQVPTDataHelper* Helper() const;
  bool HasUISink() const;
  void PostEvent(int id, int64_t value);
  void ClearConnectionFlags();
  void ArmReconnect();
  unsigned NextReconnectDelay() const;
  void ReportDisconnect(int type);
  qvx_xmpp::IQVXXmppBuddyListMgr* RosterMgr() const;
  qvx_xmpp::IQVXXmppPresenceMgr* PresenceMgr() const;
  qvx_xmpp::IQVXXmppIMMgr* IMMgr() const;
  void FileOutgoing(const Hux::CStringW& peer, const Hux::CStringW& text, int secondValue);

  ILegacyChatHost* host_ = nullptr;
  qvx_xmpp::IQVXXmppClient* client_ = nullptr;
  Hux::Time lastAvatarRun_;
  int disconnected_ = 0;
  int stateWordA_ = 0;
  int rosterReceived_ = 0;
  int avatarCursor_ = -1;
  ReconnectTimer reconnect_;
  int port_ = kDefaultPort;
};

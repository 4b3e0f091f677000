#pragma once
// The application's own XMPP manager for the older social-network chat.

#include <cstdint>

#include "chat_transport/im_helper.h"
#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/time.h"

class IQVXBuddyItem;

class CQVXPTXmppMgr : public IQVXIMHelper, public Hux::IQVIdleHandler {
 public:
  static constexpr int kNoClient = 3;
  static constexpr int kDefaultPort = 5222;

  CQVXPTXmppMgr();
  virtual ~CQVXPTXmppMgr();
  CQVXPTXmppMgr(const CQVXPTXmppMgr&) = delete;
  CQVXPTXmppMgr& operator=(const CQVXPTXmppMgr&) = delete;

  // IQVXIMHelper
  int Login(int /*loginType*/) override { return 1; }
  int SendMessage(const Hux::CStringW& to, const Hux::CStringW& text, int file) override;
  int SendFromSource(void* source, int a, int b) override;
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

  // Hux::IQVIdleHandler
  void OnIdle() override;

  // Hooks the application calls at sign-in, logout and Facebook preparation; they do nothing here.
  int PrepareSignIn(void* /*context*/) { return 0; }
  void NoOpNoArg() {}
  void OnAppActive() {}
  void OnAppInactive() {}

  int SendAndRecordMessage(const Hux::CStringW& jid, const Hux::CStringW& text);
  int RefreshBuddyAvatar(IQVXBuddyItem* buddy, int force, Hux::Time now);
  // Whether the reconnect timer is due.
  int GetBackoffDelay();

 private:
  int disconnected_ = 0;
  int stateWordA_ = 0;
  int rosterReceived_ = 0;
  int avatarCursor_ = -1;
  int port_ = kDefaultPort;
};

/*
 * Sets out the calls by which the application signs in, sends, and manages presence, sessions,
 * buddies and subscription requests. It holds no state. Results come back as plain int values,
 * strings or raw pointers; sessions, messages and subscriptions are reached through their own
 * interfaces, which are only forward-declared here.
 */
#pragma once
// What the legacy social-network chat manager offers the application object.

#include <vector>

#include "hux/cstring.h"

class IQVXIMSession;
class IQVXIMMessage;
class IQVIMSubscription;

// Names the receiver of a send that another component prepares (SendFromSource).
class ILegacySendSource {
 public:
  // Answers with the receiver directly and takes an a and b, as SendFromSource does.
  virtual Hux::CStringW GetReceiver(int a, int b) = 0;

 protected:
  // Protected and not virtual, so a holder of the interface pointer cannot delete the source; its
  // lifetime stays with the concrete object.
  ~ILegacySendSource() = default;
};

class IQVXIMHelper {
 public:
  virtual int Login(int loginType) = 0;                                                       // 0
  virtual int SendMessage(const Hux::CStringW& to, const Hux::CStringW& text, int file) = 0;  // 1
  virtual int SendFromSource(ILegacySendSource* source, int a, int b) = 0;                    // 2
  // Sign-in hook for a Google account (e-mail, token); does nothing in this edition.
  virtual int SignInWithGoogleToken(const Hux::CStringW& email, const Hux::CStringW& token) = 0;  // 3
  virtual int SetPresence(int a, const Hux::CStringW& b) = 0;                                     // 4
  virtual int IsLoggedIn() = 0;                                                                   // 5
  virtual IQVXIMSession* FindSession(const Hux::CStringW& jid) = 0;                               // 6
  virtual Hux::CStringW GetOwnJid() = 0;                                                          // 7
  virtual IQVXIMMessage* CreateMessage(const Hux::CStringW& peer) = 0;                            // 8
  virtual int IsDisconnected() = 0;                                                               // 9
  virtual int GetStateWordA() = 0;                                                                // 10
  virtual int SendChatState(const Hux::CStringW& jid, int state) = 0;                             // 11
  virtual int IsRosterReceived() = 0;                                                             // 12
  virtual int AddBuddy(const Hux::CStringW& jid) = 0;                                             // 13
  virtual int RemoveBuddy(const Hux::CStringW& jid) = 0;                                          // 14
  virtual int AnswerSubscription(const Hux::CStringW& jid, int accept) = 0;                       // 15
  virtual int RosterOp9(const Hux::CStringW& jid) = 0;                                            // 16
  // Results go into the caller's vector as interface pointers; the int returned is separate from
  // them.
  virtual int GetSubscriptions(std::vector<IQVIMSubscription*>& out) = 0;                         // 17
  virtual int RequestSubscription(const Hux::CStringW& jid) = 0;                                  // 18

 protected:
  // Keeps the manager from being deleted through this interface, as with the send source above.
  ~IQVXIMHelper() = default;
};

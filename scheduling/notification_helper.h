/*
 * Lets the notification code ask the application for account, messenger and meeting details
 * through an abstract interface. Texts come back through reference parameters, and some methods
 * also return a string reference, which the manager passes straight on to a channel call.
 */
#pragma once
// The questions and services the notification manager asks of the application object.

#include <cstdint>

#include "hux/cstring.h"

namespace qvx_xmpp {
struct InvitationParam;
}

class IKeluNotificationHelper {
 public:
  virtual int IsLoginType97() = 0;                                                                    // 0
  // The manager asks this only when IsLoginType97() gives 0; otherwise the account text it hands
  // to the channel stays empty.
  virtual int IsMyAccount(Hux::CStringW& outAccount) = 0;                                             // 1
  // Despite the name, the manager uses the result as the inviter name when it resends an
  // invitation.
  virtual Hux::CStringW& SetProfileOption22(Hux::CStringW& value) = 0;                                // 2
  virtual Hux::CStringW GetClientGUIDCached() = 0;                                                    // 3
  // The manager passes in an empty string and gives the result to the channel as its phone number.
  virtual Hux::CStringW& SetContactsOptionForNotifier(Hux::CStringW& value) = 0;                      // 4
  virtual int GetMessengerAccountId(Hux::CStringW& outId) = 0;                                        // 5
  virtual Hux::CStringW& GetNotificationServer(Hux::CStringW& outHost, int& outPort) = 0;             // 6
  virtual int GetNotificationMgrValue() = 0;                                                          // 7
  virtual void GetActiveMeetingNumberAndTopic(int64_t& outNumber, Hux::CStringW& outTopic) = 0;       // 8
  virtual Hux::CStringW& GetMessengerJidIfEnabled(Hux::CStringW& out) = 0;                            // 9
  virtual int SendChatText(const Hux::CStringW& jid, const Hux::CStringW& text) = 0;                  // 10
  virtual Hux::CStringW& GetMessengerSelfText(Hux::CStringW& out, const Hux::CStringW& peerJid) = 0;  // 11
  virtual int ForwardNotificationToMessenger(const qvx_xmpp::InvitationParam& payload, const Hux::CStringW& peerJid,
                                             Hux::CStringW& outStanzaId) = 0;  // 12
  virtual int GetMessengerValue4() = 0;                                        // 13
  virtual int GetMessengerText14() = 0;                                        // 14

 protected:
  // Protected and not virtual, so the application object cannot be deleted through this interface.
  ~IKeluNotificationHelper() = default;
};

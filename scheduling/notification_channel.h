/*
 * Holds the account texts, phone number, jid and web service that a notification channel works
 * with, and leaves connecting and sending to derived classes. The manager creates a channel with
 * itself as the listener, starts it, sets the service and account values later, and then sends
 * through it. Incoming messages and send results travel the other way, through the listener.
 */
#pragma once
// A notification channel as the notification manager drives it, and the listener through which channels
// report back to the manager.

#include <cstdint>

#include "hux/cstring.h"
#include "messenger/nos_channel_listener.h"

class IKeluNotificationHelper;
struct InvitationRecord;
namespace QV_webservice {
class IQVWebServiceAPI;
}

class IKeluNotificationChannel {
 public:
  // Both pointers are kept as given and not deleted here, so the listener and the helper must
  // outlive the channel.
  IKeluNotificationChannel(INOSChannelListener* owner, IKeluNotificationHelper* helper)
      : owner_(owner), helper_(helper) {}
  virtual ~IKeluNotificationChannel() = default;
  IKeluNotificationChannel(const IKeluNotificationChannel&) = delete;
  IKeluNotificationChannel& operator=(const IKeluNotificationChannel&) = delete;

  virtual void SetServerUrl(const Hux::CStringW& url) = 0;
  // The unnamed fourth argument is dropped here. An override must call this version if the three
  // texts are still to be stored.
  virtual void SetStrings(const Hux::CStringW& account, const Hux::CStringW& clientGuid,
                          const Hux::CStringW& messengerAccountId, int) {
    accountText_ = account;
    clientGuid_ = clientGuid;
    messengerAccountId_ = messengerAccountId;
  }
  virtual void SetPhoneNumber(const Hux::CStringW& number) { phoneNumber_ = number; }
  virtual void SetMessengerJid(const Hux::CStringW& jid) { messengerJid_ = jid; }
  // Until this is called service() is null, so its users have to check; the manager does so before
  // it asks for the invitation factory.
  virtual void SetService(QV_webservice::IQVWebServiceAPI* service) { service_ = service; }
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Logout() = 0;
  // The manager asks this before it passes on a caller's invitation or answer, and sends nothing
  // when the result is 0.
  virtual int IsAvailable() = 0;
  virtual void Refresh() = 0;
  // Nonzero when sent; the request id names the send in the later send result.
  virtual int SendInvitation(const InvitationRecord& record, int& outFlag, const Hux::CStringW& inviterName,
                             Hux::CStringW& outRequestId) = 0;
  virtual int SendAnswerType3(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) = 0;
  virtual int Relogin() = 0;
  virtual int SendAnswerType2(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text) = 0;
  virtual int SetLoginToken(const Hux::CStringW& token, const Hux::CStringW& second) = 0;
  virtual int IsLoginDone() = 0;
  virtual void SetRoomValues(int64_t a, int64_t b, int64_t c) = 0;

  QV_webservice::IQVWebServiceAPI* service() const { return service_; }
  const Hux::CStringW& accountText() const { return accountText_; }
  const Hux::CStringW& clientGuid() const { return clientGuid_; }
  const Hux::CStringW& messengerAccountId() const { return messengerAccountId_; }
  const Hux::CStringW& phoneNumber() const { return phoneNumber_; }
  const Hux::CStringW& messengerJid() const { return messengerJid_; }

 protected:
  INOSChannelListener* owner_;
  IKeluNotificationHelper* helper_;
  QV_webservice::IQVWebServiceAPI* service_ = nullptr;
  Hux::CStringW accountText_;
  Hux::CStringW clientGuid_;
  Hux::CStringW messengerAccountId_;
  Hux::CStringW phoneNumber_;
  Hux::CStringW messengerJid_;
};

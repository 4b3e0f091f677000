#pragma once
// Carries meeting invitations and answers over the messenger-text notification channel.

#include <cstdint>
#include <map>
#include <memory>

#include "meetings/invitation_record.h"
#include "hux/cstring.h"
#include "scheduling/notification_channel.h"

class IKeluNotificationSink;
class IKeluNotificationHelper;
namespace QV_webservice {
class IQVWebServiceAPI;
}

class CKeluNotificationMgr : public INOSChannelListener {
 public:
  static constexpr int kSequenceLimit = 1000;
  static constexpr const char16_t* kStatusNotAvailable = u"**NA**";
  // Send results from the messenger.
  static constexpr int kSendAcknowledged = 0;
  static constexpr int kSendLost = 10;

  CKeluNotificationMgr();
  virtual ~CKeluNotificationMgr();
  CKeluNotificationMgr(const CKeluNotificationMgr&) = delete;
  CKeluNotificationMgr& operator=(const CKeluNotificationMgr&) = delete;

  void Init(IKeluNotificationSink* sink, IKeluNotificationHelper* helper);
  void SetWebService(QV_webservice::IQVWebServiceAPI* webService);
  void SetServerUrl(const Hux::CStringW& url);
  const Hux::CStringW& GetServerUrl() const { return serverUrl_; }
  // After a login: hands the account texts to the channel.
  void ConfigureChannels();
  // 1 when the channel took the invitation (it is then kept pending under its request id).
  int SendInvitation(InvitationRecord& record, int& outFlag, const Hux::CStringW& inviterName);
  // The decline answer; 1 when the channel took it.
  int SendAnswerType3(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text);
  // The accept answer.
  void SendAnswerType2(int64_t id, const Hux::CStringW& peerJid, const Hux::CStringW& text);
  int ReportInvitation(int value, const Hux::CStringW& recordText);
  int SetLoginToken(const Hux::CStringW& token, const Hux::CStringW& second);
  int IsLoginDone() { return 1; }
  int SetLoginStrings(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) { return 0; }
  int OnLoginResult(const Hux::CStringW& url, int flag, const Hux::CStringW& text);
  // The channel takes the phone number and room values when it is configured.
  void SetPhoneNumber(const Hux::CStringW&) {}
  void ClearPhoneNumber(const Hux::CStringW&) {}
  void SetRoomValues(int64_t, int64_t, int64_t) {}
  // A phone number registered with the address book: the channel forgets its stored phone number (an empty
  // number or no channel: nothing).
  void ResetChannelAccountText(const Hux::CStringW& number);
  // A registered phone number becomes the channel's account text (an empty text or no channel: nothing).
  void SetAccountString(const Hux::CStringW& text);
  // For the third channel, which this build does not have.
  void PassToThirdChannel17(intptr_t, intptr_t, intptr_t) {}
  // Nonzero when the answer is not for the credential query the manager waits for; no channel of this build
  // sends one, so every answer is someone else's.
  int OnCredentialQueryResult(const Hux::CStringW& requestId, int errorFlag, const Hux::CStringW& text);
  void OnIdle() {}
  void OnLogout();
  void OnNetworkChanged(int available);
  int Stop();
  Hux::CStringW GetChannelStatusText() const { return kStatusNotAvailable; }
  int UseIMChannel();

  // INOSChannelListener
  void OnInvitationMessage(const Hux::CStringW& senderJid, const Hux::CStringW& text1, const Hux::CStringW& text2,
                           const Hux::CStringA& recordText) override;
  void OnType2Message(const Hux::CStringW& senderJid, const Hux::CStringW& text1, const Hux::CStringW& text2,
                      const Hux::CStringA& recordText) override;
  void OnType3Message(const Hux::CStringW& senderJid, const Hux::CStringW& text1, const Hux::CStringW& text2,
                      const Hux::CStringA& recordText) override;
  void OnChannelEvent(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c,
                      const Hux::CStringA& d) override;
  void OnSendResult(int code, const Hux::CStringW& sessionId, const Hux::CStringW& requestId) override;
  void OnChannelReady(int, int) override {}
  // The next invitation sequence number, 0 to 999.
  int NextSequence() override;

  IKeluNotificationChannel* GetIMChannel() const { return imChannel_.get(); }
  const std::map<Hux::CStringW, InvitationRecord>& pending() const { return pending_; }

 private:
  void ReportIncoming(int kind, const Hux::CStringW& senderJid, const Hux::CStringW& text1,
                      const Hux::CStringA& recordText);

  IKeluNotificationSink* sink_ = nullptr;
  IKeluNotificationHelper* helper_ = nullptr;
  Hux::CStringW serverUrl_;
  std::map<Hux::CStringW, InvitationRecord> pending_;
  int sequence_ = -1;
  std::unique_ptr<IKeluNotificationChannel> imChannel_;
  bool tokenSet_ = false;
};

#pragma once
// Carries meeting invitations and answers over the messenger-text notification channel.

#include <cstdint>

#include "hux/cstring.h"

class IKeluNotificationSink;
class IKeluNotificationHelper;
struct InvitationRecord;
namespace QV_webservice {
class IQVWebServiceAPI;
}

class CKeluNotificationMgr {
 public:
  static constexpr int kSequenceLimit = 1000;
  static constexpr const char16_t* kStatusNotAvailable = u"**NA**";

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
  void OnIdle() {}
  void OnLogout();
  void OnNetworkChanged(int available);
  int Stop();
  Hux::CStringW GetChannelStatusText() const { return kStatusNotAvailable; }
  int UseIMChannel();
  // The next invitation sequence number, 0 to 999.
  int NextSequence();

 private:
  IKeluNotificationSink* sink_ = nullptr;
  IKeluNotificationHelper* helper_ = nullptr;
  Hux::CStringW serverUrl_;
  bool tokenSet_ = false;
  int sequence_ = -1;
};

#pragma once
// The messenger core: one object owned by the application object; what the application calls of it.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "messenger/messenger_user_info.h"
#include "qv_webservice/web_service_records.h"
#include "qvx_xmpp/message_payloads.h"
#include "scheduling/free_busy_listener.h"

class CKeluNotificationMgr;
class MetricsCacheCollector;
namespace QV_webservice {
class BaseRequest;
class FileQueryResult;
}  // namespace QV_webservice
namespace qvx_xmpp {
class PrivateStoreReqRunner;
}
namespace ns_im_notification {
class NotificationSettingMgrImpl;
}
namespace ns_kelu_syncer {
class ChangeProcessor;
}

namespace ns_kelu_messager {

class IKeluBuddy;
class IKeluMessagerUtil;
class MSGFileContentMgr;
class UnreadDataAdaptorImpl;
class CKeluMMXmppWrapper;
class CKeluMessengerData;
class IKeluMessageContainer;
class StickerOperationCallBack;

class CKeluMessenger : public IKeluFreeBusyListener {
 public:
  static constexpr int kPresenceBusy = 2;
  static constexpr int kPresenceAvailable = 3;

  CKeluMessenger();
  virtual ~CKeluMessenger();
  CKeluMessenger(const CKeluMessenger&) = delete;
  CKeluMessenger& operator=(const CKeluMessenger&) = delete;

  // Lifecycle.
  void Init(IKeluMessagerUtil* host, int flag, CKeluNotificationMgr* notifier, MetricsCacheCollector* metrics,
            MSGFileContentMgr* fileContent);
  void Stop();
  void OnTimer();
  void OnAppActive();
  void OnAppInactive();
  void SetXmppReloginAllowed(int flag);
  int SignOut();
  void ResetForAccount();
  void ApplyUserInfo(const MessengerUserInfo& info);
  int ConnectXmpp(int mode);
  int TrySignOn() { return ConnectXmpp(1); }
  void SetMetricsCollector(MetricsCacheCollector* collector);
  void RefreshAddressBookGroup();
  void SyncXmppSessionInfo();

  // Buddies and presence.
  IKeluBuddy* GetBuddyWithJID(const Hux::CStringW& jid, int excludeOwn, int search);
  int IsInAutoAcceptGroup(const Hux::CStringW& jid);
  Hux::CStringW GetMyJID();
  int OnFreeBusyChanged(int value, int busy) override;
  int GetMyPresence();
  // IKeluMMXmppSink 7.
  int32_t GetPresenceStatusText(Hux::CStringW* text);
  void SetCalendarPresence(int state, const Hux::CStringW& statusText);
  void ReportPresenceToHost();
  int IsXmppLoggedIn();
  void RestartXmppLogin(int value);
  void ReportSessionPolicy(const Hux::CStringW& sessionText, int flag);
  int GetAccountPolicyLevel();

  // Sending.
  void CancelMeetingInvitations(int64_t meetingNumber);
  int SendIMChannelMessage(const qvx_xmpp::InvitationParam& payload, const Hux::CStringW& peerJid,
                           Hux::CStringW& outStanzaId);
  int SendTextToBuddy(IKeluBuddy* buddy, const Hux::CStringW& text);
  void ForwardNoticeToXmpp(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c,
                           const Hux::CStringA& d);
  void ReservedNoOp(const Hux::CStringW& text, int value);  // IKeluMessenger 14

  // Web-service results the application passes on unchanged.
  int OnWebDownloadDone(const Hux::CStringW& requestId, int value, int result);
  int OnAvatarDownloadDone(const Hux::CStringW& requestId, const Hux::CStringW& path, int code);
  void OnMatchedPhoneContacts(const std::vector<TenStringRecord>& profiles);
  void OnDirectorySearchResult(const Hux::CStringW& requestId, int total, const std::vector<TenStringRecord>& profiles);
  void PassWebResultToE2E(QV_webservice::BaseRequest* record, int flag, int value);
  void OnResolveBuddyReply(const Hux::CStringW& requestId, int result, const Hux::CStringW& jid);
  void OnQueryMessagesReply(const Hux::CStringW& requestId, int code, const Hux::CStringA& replyJson);
  void PassFileResultToContentMgr(const Hux::CStringW& a, int b, int c);
  void OnShareToSessionAnswer(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId);
  void OnShareFileWebResult(const Hux::CStringW& requestKey, int forward, const Hux::CStringW& newWebFileId);
  void OnFileRenameAnswer(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId, const Hux::CStringW& newName);
  void OnFileQueryAnswer(const Hux::CStringW& a, int b, const QV_webservice::FileQueryResult& result);
  void OnFileQueryAnswerEx(const Hux::CStringW& a, int b, const QV_webservice::FileQueryResult& result);
  int CheckXmppValue(int value);
  const Hux::CStringA& GetXmppTokenText() const { return xmppTokenText_; }

  // Wiring of the per-user managers.
  UnreadDataAdaptorImpl* GetUnreadDataAdaptor() { return nullptr; }
  // Registers a sync service (kept by address) with the notification handler registry.
  int AddStickerListener(const void* service);
  int AddStickerListeners(const std::vector<ns_kelu_syncer::ChangeProcessor*>& processors);
  void SetStickerMgr(StickerOperationCallBack* callback) { stickerCallback_ = callback; }
  void ResetMessageFilter(ns_im_notification::NotificationSettingMgrImpl* manager);

  // Members the application hands to the per-user managers.
  CKeluMMXmppWrapper* GetXmppWrapper() { return nullptr; }
  qvx_xmpp::PrivateStoreReqRunner* GetPrivateStoreRunner() { return nullptr; }
  CKeluMessengerData* GetMessengerData() { return nullptr; }
  IKeluMessageContainer* GetMessageContainer() { return nullptr; }

 private:
  IKeluMessagerUtil* host_ = nullptr;
  CKeluNotificationMgr* notifier_ = nullptr;
  MetricsCacheCollector* metrics_ = nullptr;
  MSGFileContentMgr* fileContent_ = nullptr;
  StickerOperationCallBack* stickerCallback_ = nullptr;
  // The session text of the XMPP micro-service, handed over at XMPP login.
  Hux::CStringA xmppTokenText_;
};

}  // namespace ns_kelu_messager

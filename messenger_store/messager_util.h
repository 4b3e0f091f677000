#pragma once
// The host services that the application object gives the messenger and its components.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/xmpp_sinks.h"

class IE2ECryptoService;
namespace QV_webservice {
class IKeluFileService;
class IQVWebServiceAPI;
class IWebServiceIface9;
}  // namespace QV_webservice
namespace qvx_xmpp {
struct LoginParam;
}
namespace ns_im_crawler {
class LinkCrawlerImpl;
}
namespace ns_im_notification {
class NotificationSettingMgrImpl;
}

namespace ns_kelu_messager {

class CallHistoryMgrImp;

// A system proxy for a URL; the chat client asks for the same records.
using ProxyRecord = qvx_xmpp::ProxyRecord;

// A server push received by the messenger: a type and a payload, and the jid it came from (the host
// applies only pushes of the service itself).
struct ServerPushRecord {
  Hux::CStringW type;
  Hux::CStringW payload;
  Hux::CStringW sender;
};

class IKeluMobileMessengerUser {
 protected:
  ~IKeluMobileMessengerUser() = default;
};

class IKeluMessagerUtil : public IKeluMobileMessengerUser {
 public:
  virtual int IsProfileStampOlderThanADay() = 0;                                     // 0
  virtual Hux::CStringW& GetMyAccountText(Hux::CStringW& out, int kind) = 0;         // 1
  virtual Hux::CStringW& GetPendingPhoneNumber(Hux::CStringW& out) = 0;              // 2
  virtual Hux::CStringW& GetMyMessengerIdOrPhone(Hux::CStringW& out, int kind) = 0;  // 3
  virtual Hux::CStringW& GetMyFirstName(Hux::CStringW& out) = 0;                     // 4
  virtual Hux::CStringW& GetMyLastName(Hux::CStringW& out) = 0;                      // 5
  virtual Hux::CStringW& GetMySmallAvatarUrl(Hux::CStringW& out) = 0;                // 6
  virtual Hux::CStringW& GetMyLocalAvatarFile(Hux::CStringW& out) = 0;               // 7
  virtual Hux::CStringW& GetMyLoginName(Hux::CStringW& out) = 0;                     // 8
  // The host's file service (start, download, file operation, cancel), or null.
  virtual QV_webservice::IKeluFileService* CallWebServiceOp27() = 0;     // 9
  virtual IE2ECryptoService* GetCryptoService() = 0;                     // 10
  virtual QV_webservice::IWebServiceIface9* GetWebRequestService() = 0;  // 11
  virtual int RequestWebServiceOp25() = 0;                               // 12
  virtual int DownloadFile(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag,
                           Hux::CStringW& outRequestId) = 0;  // 13
  virtual int StartMeetingFromMessenger(int video, const Hux::CStringW& peerJid, const Hux::CStringW& name,
                                        const Hux::CStringW& email, const Hux::CStringW& phone, int64_t b, int64_t c,
                                        int callKind) = 0;                                                  // 14
  virtual Hux::CStringW& GetXmppDomain(Hux::CStringW& out, int kind) = 0;                                   // 15
  virtual int64_t GetMessengerClientCode() = 0;                                                             // 16
  virtual int ReturnZeroAfterTextCheck(const Hux::CStringW& text) = 0;                                      // 17
  virtual int CallWebServiceIface4Op2(const Hux::CStringA& url, std::vector<ProxyRecord>& out) = 0;         // 18
  virtual int CallWebServiceIface4Op4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) = 0;         // 19
  virtual int CallWebServiceOp52(const Hux::CStringW& text, Hux::CStringW& out1, Hux::CStringW& out2) = 0;  // 20
  virtual int IsBusyInMeeting(int flag) = 0;                                                                // 21
  virtual const Hux::CStringW& GetProfileText37() = 0;                                                      // 22
  virtual const Hux::CStringW& GetProfileText38() = 0;                                                      // 23
  virtual const Hux::CStringW& GetProfileText39() = 0;                                                      // 24
  virtual int GetPolicyBit60() = 0;                                                                         // 25
  virtual int GetPolicyBit9() = 0;                                                                          // 26
  virtual int GetPolicyBit14() = 0;                                                                         // 27
  virtual int GetPolicyBit52() = 0;                                                                         // 28
  virtual Hux::CStringW GetWindowsUserSid() = 0;                                                            // 29
  virtual Hux::CStringW GetClientGUID() = 0;                                                                // 30
  virtual Hux::CStringW& GetProfileText24(Hux::CStringW& out) = 0;                                          // 31
  virtual Hux::CStringW& GetProfileText23(Hux::CStringW& out) = 0;                                          // 32
  virtual int IsProfileLoaded() = 0;                                                                        // 33
  virtual uint64_t GetAccountOptionWord2() = 0;                                                             // 34
  virtual int GetPolicyBit61() = 0;                                                                         // 35
  virtual void RefreshProfileViaWebService() = 0;                                                           // 36
  virtual int GetDataHelperState() = 0;                                                                     // 37
  virtual int CallWebServiceIface4Op8(int code) = 0;                                                        // 38
  virtual int CallWebServiceIface2Op26(int64_t a, int64_t b) = 0;                                           // 39
  virtual int CallWebServiceOp61(int64_t a, int64_t b) = 0;                                                 // 40
  virtual void FillClientInfo(qvx_xmpp::LoginParam& record) = 0;                                            // 41
  virtual ns_im_crawler::LinkCrawlerImpl* GetLinkCrawlerForMessenger() = 0;                                 // 42
  virtual ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgrForMessenger() = 0;      // 43
  virtual void HandleServerPush(const ServerPushRecord& push) = 0;                                          // 44
  virtual CallHistoryMgrImp* GetCallHistoryMgrForMessenger() = 0;                                           // 45
  // The application's web service (its call interface and value calls); none without one.
  virtual QV_webservice::IQVWebServiceAPI* GetWebServiceForMessenger() { return nullptr; }                 // 46
  // The jid of the enabled messenger's signed-in user; empty without one.
  virtual Hux::CStringW GetSignedInJidForStore() { return Hux::CStringW(); }
  // The application object as the partner hooks receive it: the application class's own address, which is
  // not this interface's (the application has several bases); null for any other host.
  virtual void* GetApplicationForHooks() { return nullptr; }

 protected:
  ~IKeluMessagerUtil() = default;
};

// The application object seen as the messenger's host; null before it exists. Defined by the application,
// so the store reaches it without knowing the application's class.
IKeluMessagerUtil* GetAppMessagerUtil();

}  // namespace ns_kelu_messager

/*
 * Declares the calls through which web-service results reach their consumer, as an interface of
 * pure virtual methods with no state of its own. Calls that return int give the caller an answer
 * to act on, while the void ones merely deliver. Strings come by const reference and records by
 * pointer, so an implementation that needs them after the call should take its own copy. A new or
 * altered method here obliges the implementing class to change with it.
 */
#pragma once
// The web-service results the sink hands to the application unchanged (its routing table's application
// column and the download and version-info chains). The application implements them: its own operations of
// the same names answer, so the sink never reaches up into the application's headers.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/web_service_records.h"

// Forward declarations are enough because these types appear below just as pointers; an
// implementation that looks inside them needs the full definitions.
class IQVXLoginProfile;
class MeetingItem;
namespace QV_webservice {
class FileQueryResult;
}

class IWebServiceResultRelays {
 public:
  using WsValue = QV_webservice::Value;

  // Download-done and version-info chains: the first consumer that answers 1 takes the result.
  virtual int OutlookPluginOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) = 0;
  // Takes the same three arguments as the Outlook step, so one download result can be offered
  // along the chain unaltered.
  virtual int LyncPluginOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) = 0;
  virtual int MessengerOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) = 0;
  // The avatar step is split in two: this call answers whether the URL is the avatar's, and
  // OnMyAvatarDownloaded, which returns nothing, delivers the file. The claim therefore has to be
  // decided here.
  virtual int IsMyAvatarDownloadURL(const Hux::CStringW& url) = 0;
  virtual void OnMyAvatarDownloaded(const Hux::CStringW& url, const Hux::CStringW& path, int result) = 0;
  // Identified by request id where the other download calls take the URL; both are strings, so the
  // compiler will not notice a mix-up.
  virtual int OnWebImageDownloaded(const Hux::CStringW& requestId, const Hux::CStringW& path, int error) = 0;
  virtual int NotifyUIDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) = 0;
  // A plug-in version answer, in the order the updaters take it; each updater claims its own request.
  virtual int OutlookPluginOnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                         const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId,
                                         int flag) = 0;
  virtual int LyncPluginOnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                      const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag) = 0;
  // An answer no updater claimed goes to the UI with its five values in the same order.
  virtual int NotifyUIVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                  const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag) = 0;

  // Plain relays, in the sink's slot order.
  virtual void ApplyServerConfig(const TenStringRecord& config) = 0;
  virtual Hux::CStringW GetComputerName() = 0;
  // The three arguments are untyped service values, as in the other calls that take WsValue, so
  // their order is the only thing that tells them apart.
  virtual int ReturnTrueThreeArgs(WsValue a, WsValue b, WsValue c) = 0;
  virtual int ReturnTrueFourArgs(WsValue a, WsValue b, WsValue c, WsValue d) = 0;
  // Differs from OnLocalShareWebResult in carrying a meeting item instead of address and info
  // texts, and in returning an answer.
  virtual int OnLocalShareWebResult2(const Hux::CStringW& requestId, int code, MeetingItem* item) = 0;
  virtual void OnUserProfilePushed(IQVXLoginProfile* profile) = 0;
  virtual void PassToNotificationMgr17(WsValue a, WsValue b, WsValue c) = 0;
  virtual void OnActionUploadResult(const Hux::CStringW& requestId) = 0;
  // Returns an answer, whereas OnPendingRequestResult22 takes two service values and returns
  // nothing; the two are not interchangeable.
  virtual int OnPendingRequestResult(const Hux::CStringW& requestId, int result) = 0;
  virtual void OnPingListFetched(const Hux::CStringW& requestId, int result, const Hux::CStringW& text) = 0;
  virtual int OnUpgradeRequired() = 0;
  virtual void PassToNotificationMgrText(const Hux::CStringW& requestId, int errorFlag, const Hux::CStringW& text) = 0;
  virtual void OnNewerVersionNotice(const Hux::CStringW& request, int flag, const Hux::CStringW& version,
                                    int value) = 0;
  virtual void OnRegisterPhoneResult(const Hux::CStringW& request, int result, int state,
                                     const Hux::CStringW& countryCode, const Hux::CStringW& number) = 0;
  virtual void OnVerifyPhoneCodeResult(const Hux::CStringW& request, int result) = 0;
  virtual void OnUnregisterPhoneResult(const Hux::CStringW& request, int result) = 0;
  // The list comes by pointer, so a call can carry no list at all, which is a different case from
  // an empty one.
  virtual void OnMatchPhoneContactsResult(const Hux::CStringW& request, int result,
                                          const std::vector<TenStringRecord>* matched) = 0;
  virtual void OnMessengerSessionResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& text) = 0;
  // The total is passed apart from the profiles, so an implementation should not assume that it
  // equals the size of the list.
  virtual void PassSinkResult49ToMessenger(const Hux::CStringW& requestId, int total,
                                           const std::vector<TenStringRecord>* profiles) = 0;
  // The record's type is erased here: caller and implementation must agree on it, since the
  // compiler cannot check the cast back.
  virtual void PassSinkResult50ToMessenger(const void* record, WsValue a, WsValue b) = 0;
  // Four arguments of one type in the order low, high, low, high; swapped halves would compile
  // without a warning.
  virtual void InitAccountManagerValues(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) = 0;
  virtual void OnUploadPictureResult(const Hux::CStringW& requestId, const Hux::CStringW& localFile, int code,
                                     IQVXLoginProfile* profile) = 0;
  virtual void OnProfileUpdated(const Hux::CStringW& requestId, int code, IQVXLoginProfile* profile) = 0;
  // The first argument keeps its place in the call although its name marks it as unused; code and
  // profile follow it.
  virtual void OnFetchProfileResult(WsValue ignored, int code, IQVXLoginProfile* profile) = 0;
  virtual void SetAccountText(const Hux::CStringW& id, int code, const Hux::CStringW& text) = 0;
  virtual void OnAccountTextResult(int code, const Hux::CStringW& first, const Hux::CStringW& second) = 0;
  virtual void OnLocalShareWebResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& roomAddress,
                                     const Hux::CStringW& info1, const Hux::CStringW& info2) = 0;
  virtual void OnPendingRequestResult22(const Hux::CStringW& requestId, WsValue a, WsValue b) = 0;
  virtual void OnAccountSettingResult(WsValue a, int code, int kind, const Hux::CStringW& text) = 0;
  virtual void NotifyUISink23(WsValue a, WsValue b) = 0;
  virtual void PassSinkResult70ToMessenger(const Hux::CStringW& t1, WsValue a, const Hux::CStringW& t3) = 0;
  virtual void ForwardToOutlookPlugin9(WsValue a, WsValue b, WsValue c) = 0;
  virtual void OnMetricsUploadResult(const Hux::CStringW& requestId, int result) = 0;
  virtual void NotifyUISink27(WsValue a, WsValue b, WsValue c) = 0;
  virtual void PassSinkResult75ToMessenger(const Hux::CStringW& a, int b, int c) = 0;
  virtual void PassSinkResult76ToMessenger(const Hux::CStringW& t1, WsValue a, const Hux::CStringW& t3) = 0;
  virtual void PassSinkResult77ToMessenger(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId) = 0;
  virtual void PassSinkResult78ToMessenger(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId,
                                           const Hux::CStringW& newName) = 0;
  // Has the same signature as PassSinkResult80ToMessenger, so the method name alone tells the two
  // results apart.
  virtual void PassSinkResult79ToMessenger(const Hux::CStringW& a, int b,
                                           const QV_webservice::FileQueryResult* result) = 0;
  virtual void PassSinkResult80ToMessenger(const Hux::CStringW& a, int b,
                                           const QV_webservice::FileQueryResult* result) = 0;
  virtual void OnStickerWebResult(const Hux::CStringW& text, int32_t a, int32_t b) = 0;
  // Unlike the other PassSinkResult calls this one returns an int, so an implementation has to
  // hand an answer back.
  virtual int PassSinkResult82ToMessenger(WsValue a, WsValue b, WsValue c) = 0;
  virtual void OnServerTextResult(WsValue a, int code, const WideTextPair* pair) = 0;
  virtual void OnConfServerResult(int state) = 0;

 protected:
  // Protected and not virtual: the object cannot be deleted through this interface, so its
  // lifetime stays with whoever holds the concrete type.
  ~IWebServiceResultRelays() = default;
};

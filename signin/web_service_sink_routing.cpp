// The sink's routing table: each result goes unchanged to the application, the meeting manager or the UI.
// Every relay does nothing while its consumer is missing.

#include <cstdint>

#include "qv_webservice/web_service_api.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/signin_app_services.h"
#include "signin/web_service_sink.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int kUIEvent2 = 2;
constexpr int kUIEvent38 = 38;
constexpr int kUIEvent39 = 39;
constexpr int kUIEvent40 = 40;
constexpr int kUIEvent41 = 41;

// The meeting-list answer that also renumbers the personal-meeting items.
constexpr int kMeetingItemResultFlag = 1;

// Accepts a null application, so callers can pass GetSigninAppServices() directly; a missing
// application and a missing meeting manager both come out as null and need only one test.
CKLPTMeetingMgr* MeetingMgrOf(ISigninAppServices* app) { return app ? app->GetMeetingMgr() : nullptr; }

}  // namespace

using Value = QV_webservice::Value;

// The argument 1 marks this path; OnLoginResult uses 0 for the refresh it schedules itself.
void CQVPTWebServiceSink::OnTokenRefreshRequest() {
  if (ISigninAppServices* app = GetSigninAppServices()) app->ScheduleTokenRefresh(1);
}

// The record is handed over by reference, which is why config has to be tested before it is
// dereferenced.
void CQVPTWebServiceSink::OnServerConfigChanged(int flag, const TenStringRecord* config) {
  ISigninAppServices* app = GetSigninAppServices();
  if (app && flag == 0 && config) app->ApplyServerConfig(*config);
}

// These four need no check of their own: PostUIEvent looks up the application and its UI sink and
// drops the event if either is absent.
void CQVPTWebServiceSink::PostUIEvent38(Value, Value param) { PostUIEvent(kUIEvent38, param); }
void CQVPTWebServiceSink::PostUIEvent39(Value, Value param) { PostUIEvent(kUIEvent39, param); }
void CQVPTWebServiceSink::PostUIEvent40(Value, Value param) { PostUIEvent(kUIEvent40, param); }
void CQVPTWebServiceSink::PostUIEvent41(Value, Value param) { PostUIEvent(kUIEvent41, param); }
void CQVPTWebServiceSink::Op9(Value, Value) {}

// The unnamed first value has no use for the meeting manager and is dropped; the code, the array
// and the count go on together.
void CQVPTWebServiceSink::OnMeetingListResult(Value, int resultCode, MeetingItem* const* items, int count) {
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices())) mgr->OnMeetingListResult(resultCode, items, count);
}

// Unlike the list result, the last value is forwarded as well, so only the first one is lost.
void CQVPTWebServiceSink::OnMeetingHistoryResult(Value, int resultCode, const void* historyList, Value a4) {
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices()))
    mgr->OnMeetingHistoryResult(resultCode, historyList, a4);
}

// Both values are forwarded here, including the first, which the list and history results drop.
void CQVPTWebServiceSink::OnDeleteMeetingHistoryResult(Value a1, Value a2) {
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices())) mgr->OnDeleteMeetingHistoryResult(a1, a2);
}

// The first value is kept here too, as the meeting manager's method takes it together with the
// flag.
void CQVPTWebServiceSink::OnUpdateMeetingHistoryResult(Value a1, int flag) {
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices())) mgr->OnUpdateMeetingHistoryResult(a1, flag);
}

// Both strings are assigned from the application's own values, so whatever the caller passed in is
// overwritten, even by an empty string.
void CQVPTWebServiceSink::GetClientStrings(Hux::CStringW& clientGuid, Hux::CStringW& computerName) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app) return;
  clientGuid = app->GetClientGUIDCached();
  computerName = app->GetComputerName();
}

// PostUIEvent makes the same application check again, so this one only saves the call; the result
// is the same.
void CQVPTWebServiceSink::PostUIEvent2(Value, Value param, Value) {
  if (GetSigninAppServices()) PostUIEvent(kUIEvent2, param);
}

// The answer stays untyped on its way through. Failures are forwarded as well, so the meeting
// manager has to read resultCode before it reads answer.
void CQVPTWebServiceSink::OnScheduleMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) {
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices()))
    mgr->OnScheduleMeetingResult(requestId, resultCode, answer);
}

// The second and third values change places: (1, 2, 3, 4) arrives as (1, 3, 2).
void CQVPTWebServiceSink::RelayToAppStub(Value a1, Value a2, Value a3, Value) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->ReturnTrueThreeArgs(a1, a3, a2);
}

// Here the second value goes last: (1, 2, 3, 4) arrives as (1, 3, 4, 2). Keep this order in step
// with the parameters of ReturnTrueFourArgs.
void CQVPTWebServiceSink::RelayToAppStub2(Value a1, Value a2, Value a3, Value a4) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->ReturnTrueFourArgs(a1, a3, a4, a2);
}

void CQVPTWebServiceSink::Op19(Value, Value, Value, Value, Value) {}

void CQVPTWebServiceSink::OnMeetingRequestError(const Hux::CStringW& requestId, int code, MeetingItem* item) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app) return;
  // The local-share service is asked first because a true answer means the request was its own;
  // the meeting manager must then not see it.
  if (app->OnLocalShareWebResult2(requestId, code, item)) {
    // The local-share service took the answer; the item goes back to the web-service module.
    QV_webservice::IQVWebServiceAPI* ws = app->GetWebService();
    // The item may be null, and releasing it takes both the web-service object and its item
    // interface; if one of them is absent the item is not released here.
    if (item && ws) {
      if (QV_webservice::IWebServiceIface1* items = ws->Iface1()) items->ReleaseMeetingItem(item);
    }
    return;
  }
  // Reached only when the local-share service did not claim the request. The item is passed on
  // unreleased, so this function must not release it on this path.
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(app)) mgr->OnMeetingRequestError(requestId, code, item);
}

void CQVPTWebServiceSink::Op21(Value, Value, Value, Value) {}
void CQVPTWebServiceSink::Op22(Value, Value, Value) {}
void CQVPTWebServiceSink::Op23(Value, Value, Value) {}
void CQVPTWebServiceSink::Op24(Value, Value, Value) {}

// Takes the same route as a scheduling result but has its own method in the meeting manager, which
// can therefore tell a new meeting from a changed one.
void CQVPTWebServiceSink::OnEditMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) {
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices()))
    mgr->OnEditMeetingResult(requestId, resultCode, answer);
}

void CQVPTWebServiceSink::Op26(Value, Value) {}

// A failed answer stops here, so the application's OnUserProfilePushed can count on a non-null
// profile.
void CQVPTWebServiceSink::OnUserInfoResult(Value, int resultCode, IQVXLoginProfile* profile) {
  ISigninAppServices* app = GetSigninAppServices();
  if (app && resultCode == 0 && profile) app->OnUserProfilePushed(profile);
}

void CQVPTWebServiceSink::OnDeleteMeetingResult(const Hux::CStringW& requestId, int resultCode, uint32_t numberLow,
                                                uint32_t numberHigh) {
  CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices());
  if (!mgr) return;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // With numberHigh 1 and numberLow 2 the number is 4294967298.
  const uint64_t number = (static_cast<uint64_t>(numberHigh) << 32) | numberLow;
  // The meeting manager takes a signed number, so a numberHigh of 0x80000000 or more arrives as a
  // negative one.
  mgr->OnDeleteMeetingResult(requestId, resultCode, static_cast<int64_t>(number));
}

// The three values are not interpreted here; their meaning is settled between the web-service
// module and the notification manager.
void CQVPTWebServiceSink::OnNotificationResult(Value a1, Value a2, Value a3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassToNotificationMgr17(a1, a2, a3);
}

void CQVPTWebServiceSink::Op31(Value, Value) {}
void CQVPTWebServiceSink::Op33(Value, Value) {}

// Only the request id is forwarded, so the application cannot learn the outcome from this call;
// the unnamed int is the result that is dropped.
void CQVPTWebServiceSink::OnQuitRequest(const Hux::CStringW& requestId, int) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnActionUploadResult(requestId);
}

void CQVPTWebServiceSink::Op35(Value, Value, Value) {}

// The request id is what lets the application match the answer to the request it is waiting for,
// so it must be passed on as received.
void CQVPTWebServiceSink::OnRequestAnswered(const Hux::CStringW& requestId, int result) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnPendingRequestResult(requestId, result);
}

// The text is forwarded whatever the result says; the receiver has to test result before it parses
// the list.
void CQVPTWebServiceSink::OnPingListResult(const Hux::CStringW& requestId, int result, const Hux::CStringW& text) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnPingListFetched(requestId, result, text);
}

void CQVPTWebServiceSink::OnConfInstanceEvent() {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnUpgradeRequired();
}

// Shares the notification manager with OnNotificationResult but uses another entry point, as this
// answer is a text with a request id.
void CQVPTWebServiceSink::OnNotificationQueryResult(const Hux::CStringW& requestId, int errorFlag,
                                                    const Hux::CStringW& text) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassToNotificationMgrText(requestId, errorFlag, text);
}

void CQVPTWebServiceSink::Op40(Value, Value, Value) {}

// The five trailing values are dropped at this point. The partner sink also ends here, passing all
// nine arguments, so a change to the forwarding affects both sinks.
void CQVPTWebServiceSink::OnNewerVersionNotice(const Hux::CStringW& requestId, int flag, const Hux::CStringW& version,
                                               int value, Value, Value, Value, Value, Value) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnNewerVersionNotice(requestId, flag, version, value);
}

// Goes to the UI sink directly rather than through PostUIEvent, because the module needs the
// answer and an event returns none.
Value CQVPTWebServiceSink::QueryUISink21(const Hux::CStringW& server, int port, const Hux::CStringW& description) {
  ISigninAppServices* app = GetSigninAppServices();
  IQVPTAppUISink* ui = app ? app->GetUISink() : nullptr;
  if (!ui) return 0;
  // The text pointers belong to the caller's strings, so they hold only while those strings live
  // and must not be kept by the UI sink.
  return reinterpret_cast<Value>(ui->PromptProxyAuth(server.c_str(), port, description.c_str()));
}

// The country code and the number stay separate strings, and state travels beside result; the
// application receives both codes and has to weigh them.
void CQVPTWebServiceSink::OnContactsResult(const Hux::CStringW& requestId, int result, int state,
                                           const Hux::CStringW& countryCode, const Hux::CStringW& number, Value,
                                           Value) {
  if (ISigninAppServices* app = GetSigninAppServices())
    app->OnRegisterPhoneResult(requestId, result, state, countryCode, number);
}

void CQVPTWebServiceSink::OnVerifyPhoneCodeResult(const Hux::CStringW& requestId, int result) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnVerifyPhoneCodeResult(requestId, result);
}

// The two unnamed values are dropped, which leaves the same arguments as for the verification
// result above.
void CQVPTWebServiceSink::OnUnregisterPhoneResult(const Hux::CStringW& requestId, int result, Value, Value) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnUnregisterPhoneResult(requestId, result);
}

// The vector is passed by pointer and not copied, so it stays the property of whoever called the
// sink.
void CQVPTWebServiceSink::OnMatchPhoneContactsResult(const Hux::CStringW& requestId, int result,
                                                     const std::vector<TenStringRecord>* matched) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnMatchPhoneContactsResult(requestId, result, matched);
}

// Forwarded on failure as well: the code and the text arrive together, so the application can
// react to a session that was refused.
void CQVPTWebServiceSink::OnMessengerSessionResult(const Hux::CStringW& requestId, int resultCode,
                                                   const Hux::CStringW& text) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnMessengerSessionResult(requestId, resultCode, text);
}

void CQVPTWebServiceSink::Op48(Value, Value, Value, Value, Value) {}

// The profiles vector is handed over by pointer without a look at it or at total, so the messenger
// has to handle a null vector itself.
void CQVPTWebServiceSink::RelayMessengerResult(const Hux::CStringW& requestId, int total,
                                               const std::vector<TenStringRecord>* profiles) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult49ToMessenger(requestId, total, profiles);
}

// The record is an untyped pointer; only the number 50 in both method names ties this relay to the
// reader that knows its layout.
void CQVPTWebServiceSink::RelayMessengerResult50(const void* record, Value a2, Value a3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult50ToMessenger(record, a2, a3);
}

// The first value is dropped and the fixed flag 1 is added in its place at the end, so the
// manager's method can tell this answer from calls that pass another flag.
void CQVPTWebServiceSink::OnUpdateMeetingResult(Value, int resultCode, const void* answer) {
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices())) {
    mgr->OnPMIMeetingResult(resultCode, answer, kMeetingItemResultFlag);
  }
}

// The order low, high, low, high must be kept: all four are plain uint32_t, so the compiler would
// not notice two that were swapped.
void CQVPTWebServiceSink::OnUserOptionsResult(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->InitAccountManagerValues(low1, high1, low2, high2);
}

// The local file name goes along with the code and the profile, so the application can tell which
// picture the answer is about, also after a failure.
void CQVPTWebServiceSink::OnUploadAvatarResult(const Hux::CStringW& requestId, const Hux::CStringW& localFile,
                                               int resultCode, IQVXLoginProfile* profile) {
  if (ISigninAppServices* app = GetSigninAppServices())
    app->OnUploadPictureResult(requestId, localFile, resultCode, profile);
}

// The profile may be absent on a failure and is not tested here, in contrast to OnUserInfoResult;
// the application has to do so.
void CQVPTWebServiceSink::OnUpdateProfileResult(const Hux::CStringW& requestId, int resultCode,
                                                IQVXLoginProfile* profile) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnProfileUpdated(requestId, resultCode, profile);
}

// The first value is forwarded here, though the other profile relays either drop it or take a
// request id in its place.
void CQVPTWebServiceSink::OnFetchProfileResult(Value a1, int resultCode, IQVXLoginProfile* profile) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnFetchProfileResult(a1, resultCode, profile);
}

// The application's method is named as a setter but also receives failures, which it can tell only
// from resultCode.
void CQVPTWebServiceSink::OnAccountKeyResult(const Hux::CStringW& id, int resultCode, const Hux::CStringW& text) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->SetAccountText(id, resultCode, text);
}

// Both strings have the same type, so their order is the only thing that tells first from second.
void CQVPTWebServiceSink::OnUserNameResult(int resultCode, const Hux::CStringW& first, const Hux::CStringW& second) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnAccountTextResult(resultCode, first, second);
}

void CQVPTWebServiceSink::Op58(Value, Value) {}
void CQVPTWebServiceSink::Op59(Value, Value, Value, Value) {}

// Belongs to the same service as the first test in OnMeetingRequestError: this callback brings the
// room address, that one the error answer.
void CQVPTWebServiceSink::OnLocalShareResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& roomAddress,
                                             const Hux::CStringW& info1, const Hux::CStringW& info2) {
  if (ISigninAppServices* app = GetSigninAppServices())
    app->OnLocalShareWebResult(requestId, code, roomAddress, info1, info2);
}

// The conditional makes ui null when the application is absent, so one test covers both cases. The
// cast keeps only the int part of the value.
void CQVPTWebServiceSink::RelayToUISink3(Value, Value a2) {
  ISigninAppServices* app = GetSigninAppServices();
  if (IQVPTAppUISink* ui = app ? app->GetUISink() : nullptr) ui->OnWebServiceNotice(static_cast<int>(a2));
}

void CQVPTWebServiceSink::Op62(Value, Value) {}
void CQVPTWebServiceSink::Op63(Value, Value) {}

// Has no result code, so the text is all the meeting manager gets to judge the outcome by.
void CQVPTWebServiceSink::OnMeetingURLResult(const Hux::CStringW& requestId, const Hux::CStringW& text) {
  if (CKLPTMeetingMgr* mgr = MeetingMgrOf(GetSigninAppServices())) mgr->OnMeetingURLResult(requestId, text);
}

void CQVPTWebServiceSink::Op65(Value, Value) {}
void CQVPTWebServiceSink::Op66(Value, Value, Value) {}

// Calls the method ending in 22; the one without the number takes an int result and is fed by
// OnRequestAnswered.
void CQVPTWebServiceSink::OnPendingRequestResult(const Hux::CStringW& requestId, Value a2, Value a3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnPendingRequestResult22(requestId, a2, a3);
}

// kind is forwarded with the code, because one callback serves several kinds of account setting
// and the application must choose between them.
void CQVPTWebServiceSink::OnCredentialUpdateResult(Value a1, int resultCode, int kind, const Hux::CStringW& text) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnAccountSettingResult(a1, resultCode, kind, text);
}

// Goes through the application, not straight to the UI sink as RelayToUISink3 does, so a missing
// UI sink is a matter for NotifyUISink23.
void CQVPTWebServiceSink::RelayToUISink23(Value a1, Value a2) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->NotifyUISink23(a1, a2);
}

// The messenger relays each have a counterpart with the same number in the application object.
// Keep the numbers paired: several share one signature, so a wrong pairing would still compile.
void CQVPTWebServiceSink::OnMessengerWebResult(const Hux::CStringW& t1, Value a2, const Hux::CStringW& t3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult70ToMessenger(t1, a2, t3);
}

// Sent to the plug-in through the application without asking whether it wants the result, unlike
// the download and version chains.
void CQVPTWebServiceSink::OnOutlookPluginWebResult(Value a1, Value a2, Value a3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->ForwardToOutlookPlugin9(a1, a2, a3);
}

// The request id goes with the result so that the application can tell which upload has ended.
void CQVPTWebServiceSink::OnMetricsUploadResult(const Hux::CStringW& requestId, int result) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnMetricsUploadResult(requestId, result);
}

// Like RelayToUISink23 this relies on the application to reach the UI sink, and it forwards all
// three values in their given order.
void CQVPTWebServiceSink::RelayToUISink27(Value a1, Value a2, Value a3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->NotifyUISink27(a1, a2, a3);
}

void CQVPTWebServiceSink::OnMessengerWebResult75(const Hux::CStringW& a1, int a2, int a3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult75ToMessenger(a1, a2, a3);
}

// Has the same parameters as the relay numbered 70, so only the method called here keeps the two
// results apart.
void CQVPTWebServiceSink::OnMessengerWebResult76(const Hux::CStringW& t1, Value a2, const Hux::CStringW& t3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult76ToMessenger(t1, a2, t3);
}

void CQVPTWebServiceSink::OnMessengerWebResult77(const Hux::CStringW& a1, int a2, const Hux::CStringW& t3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult77ToMessenger(a1, a2, t3);
}

// Carries one string more than the relay numbered 77; the header names it newName, and it must
// stay last.
void CQVPTWebServiceSink::OnMessengerWebResult78(const Hux::CStringW& a1, int a2, const Hux::CStringW& t3,
                                                 const Hux::CStringW& t4) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult78ToMessenger(a1, a2, t3, t4);
}

// Shares its signature with the relay numbered 80. The record is passed by pointer, unread, and
// may be null as far as this function is concerned.
void CQVPTWebServiceSink::OnMessengerWebResult79(const Hux::CStringW& a1, int a2,
                                                 const QV_webservice::FileQueryResult* record) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult79ToMessenger(a1, a2, record);
}

void CQVPTWebServiceSink::OnMessengerWebResult80(const Hux::CStringW& a1, int a2,
                                                 const QV_webservice::FileQueryResult* record) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult80ToMessenger(a1, a2, record);
}

// Stickers have their own method in the application and do not use the numbered messenger relays
// around this one.
void CQVPTWebServiceSink::OnStickerWebResult(const Hux::CStringW& text, int32_t a2, int32_t a3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnStickerWebResult(text, a2, a3);
}

void CQVPTWebServiceSink::OnMessengerWebResult82(Value a1, Value a2, Value a3) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->PassSinkResult82ToMessenger(a1, a2, a3);
}

// The pair is forwarded without a null test, also when resultCode reports a failure, so the
// application has to test it before reading the two texts.
void CQVPTWebServiceSink::OnServerStringResult(Value a1, int resultCode, const WideTextPair* pair) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnServerTextResult(a1, resultCode, pair);
}

// The state is passed as a bare number; this relay gives no value a special meaning.
void CQVPTWebServiceSink::OnConfStatusResult(int state) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->OnConfServerResult(state);
}

void CQVPTWebServiceSink::Op86(Value, Value, Value, Value) {}

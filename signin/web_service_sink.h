/*
 * Declares the object that the web-service module calls back with its results. Each callback finds
 * the application object anew through GetSigninAppServices, so the sink can exist before the
 * application and its parts do. Most callbacks hand their arguments straight to one consumer,
 * while sign-in, download and version results are first examined to choose what happens next.
 * Events for the user interface pass through PostUIEvent, and a derived sink can replace single
 * callbacks and call the versions here for the common part.
 */
#pragma once
// Receives every result of the web-service module and routes it to its consumer: an operation of the
// application object, the meeting manager, or a numbered UI event. Keeps no state; main thread only.

#include <cstdint>

#include "hux/cstring.h"
#include "qv_webservice/web_service_sink.h"

// The number after a declaration identifies the callback: derived sinks repeat it, and names such
// as Op9 or OnMessengerWebResult75 contain it. Names do not always tell the consumer, so check the
// body before relying on one.
class CQVPTWebServiceSink : public QV_webservice::IQVWebServiceSink {
 public:
  using Value = QV_webservice::Value;

  CQVPTWebServiceSink();
  ~CQVPTWebServiceSink() override;  // 1
  CQVPTWebServiceSink(const CQVPTWebServiceSink&) = delete;
  CQVPTWebServiceSink& operator=(const CQVPTWebServiceSink&) = delete;

  // Network errors: -1 and 100 to 4999.
  static bool IsNetworkErrorCode(int code);
  // Stores "key=value;..." items as string settings of the main section.
  static void ParseSettingsString(const Hux::CStringW& text);
  // UI event through the application's UI sink; nothing without one.
  static void PostUIEvent(int eventId, intptr_t param);

  // Schedules the refresh with argument 1, whereas a refused sign-in schedules it with 0.
  void OnTokenRefreshRequest() override;                                                                      // 2
  // The configuration is applied only when flag is 0 and config is not null; any other combination
  // is ignored.
  void OnServerConfigChanged(int flag, const TenStringRecord* config) override;                               // 3
  // For this and the next three callbacks the event number is the one in the name. The second
  // argument becomes the event parameter and the first is dropped.
  void PostUIEvent38(Value a1, Value param) override;                                                         // 4
  void PostUIEvent39(Value a1, Value param) override;                                                         // 5
  void PostUIEvent40(Value a1, Value param) override;                                                         // 6
  void PostUIEvent41(Value a1, Value param) override;                                                         // 7
  // A null result is ignored. A success needs both code 0 and a profile; imHelper must then point
  // to a vector of Hux::CStringW, since the type is restored by a cast the compiler cannot check.
  void OnLoginResult(const LoginResult* result) override;                                                     // 8
  // Has an empty body, as do all the Op callbacks of this class, so the result ends here.
  void Op9(Value a1, Value a2) override;                                                                      // 9
  // The item array and its count are passed on as a pair without being read here, also when
  // resultCode reports a failure.
  void OnMeetingListResult(Value a1, int resultCode, MeetingItem* const* items, int count) override;          // 10
  // historyList has no type at this level; the web-service module and the meeting manager must
  // agree on what it points to.
  void OnMeetingHistoryResult(Value a1, int resultCode, const void* historyList, Value a4) override;          // 11
  void OnDeleteMeetingHistoryResult(Value a1, Value a2) override;                                             // 12
  void OnUpdateMeetingHistoryResult(Value a1, int flag) override;                                             // 13
  // Works in the other direction: the module asks and the sink fills both strings. They keep their
  // old contents when there is no application object, so the caller should set them beforehand.
  void GetClientStrings(Hux::CStringW& clientGuid, Hux::CStringW& computerName) override;                     // 14
  // Only the middle argument reaches the user interface, as the parameter of event 2.
  void PostUIEvent2(Value a1, Value param, Value a3) override;                                                // 15
  void OnScheduleMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) override;  // 16
  // Passes three of the four values on, in another order; a4 is dropped.
  void RelayToAppStub(Value a1, Value a2, Value a3, Value a4) override;                                       // 17
  // Passes all four values on, with a2 moved to the end.
  void RelayToAppStub2(Value a1, Value a2, Value a3, Value a4) override;                                      // 18
  void Op19(Value a1, Value a2, Value a3, Value a4, Value a5) override;                                       // 19
  // Decides who gets item: if the local-share service takes the answer, the item is released
  // through the web-service module, otherwise it travels on to the meeting manager.
  void OnMeetingRequestError(const Hux::CStringW& requestId, int code, MeetingItem* item) override;           // 20
  void Op21(Value a1, Value a2, Value a3, Value a4) override;                                                 // 21
  void Op22(Value a1, Value a2, Value a3) override;                                                           // 22
  void Op23(Value a1, Value a2, Value a3) override;                                                           // 23
  void Op24(Value a1, Value a2, Value a3) override;                                                           // 24
  void OnEditMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) override;      // 25
  void Op26(Value a1, Value a2) override;                                                                     // 26
  // Only a success with a profile is passed on. The update and fetch callbacks below differ: they
  // forward failures too.
  void OnUserInfoResult(Value a1, int resultCode, IQVXLoginProfile* profile) override;                        // 27
  // The meeting number arrives as two 32-bit halves, low half first, and is joined before the
  // meeting manager sees it.
  void OnDeleteMeetingResult(const Hux::CStringW& requestId, int resultCode, uint32_t numberLow,
                             uint32_t numberHigh) override;                                              // 28
  void OnNotificationResult(Value a1, Value a2, Value a3) override;                                      // 29
  // May be claimed by a plug-in or the messenger before the user interface is told, so not every
  // download produces a UI notice.
  void OnDownloadResult(const Hux::CStringW& url, const Hux::CStringW& localPath, int result) override;  // 30
  void Op31(Value a1, Value a2) override;                                                                // 31
  void OnVersionInfoResult(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                           const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId,
                           int flag) override;  // 32
  void Op33(Value a1, Value a2) override;                                                                 // 33
  // Despite the name nothing quits here: the request id goes to the application's
  // OnActionUploadResult and result is dropped.
  void OnQuitRequest(const Hux::CStringW& requestId, int result) override;                                // 34
  void Op35(Value a1, Value a2, Value a3) override;                                                       // 35
  // Ends in the application's OnPendingRequestResult, while the callback named
  // OnPendingRequestResult in this class ends in OnPendingRequestResult22. Keep the two apart when
  // changing either.
  void OnRequestAnswered(const Hux::CStringW& requestId, int result) override;                            // 36
  void OnPingListResult(const Hux::CStringW& requestId, int result, const Hux::CStringW& text) override;  // 37
  // Carries no data; the application handles it as OnUpgradeRequired.
  void OnConfInstanceEvent() override;                                                                    // 38
  void OnNotificationQueryResult(const Hux::CStringW& requestId, int errorFlag,
                                 const Hux::CStringW& text) override;                                     // 39
  void Op40(Value a1, Value a2, Value a3) override;                                                       // 40
  // a5 to a9 are accepted to match the interface but not used by this class.
  void OnNewerVersionNotice(const Hux::CStringW& requestId, int flag, const Hux::CStringW& version, int value, Value a5,
                            Value a6, Value a7, Value a8, Value a9) override;                             // 41
  // Returns a value to the module: the answer of the UI sink's proxy sign-in prompt, or 0 when
  // there is no UI sink to ask.
  Value QueryUISink21(const Hux::CStringW& server, int port, const Hux::CStringW& description) override;  // 42
  // Delivered as the result of registering a phone number; a6 and a7 are dropped.
  void OnContactsResult(const Hux::CStringW& requestId, int result, int state, const Hux::CStringW& countryCode,
                        const Hux::CStringW& number, Value a6, Value a7) override;                        // 43
  void OnVerifyPhoneCodeResult(const Hux::CStringW& requestId, int result) override;                      // 44
  // Only the request id and the result are passed on.
  void OnUnregisterPhoneResult(const Hux::CStringW& requestId, int result, Value a3, Value a4) override;  // 45
  void OnMatchPhoneContactsResult(const Hux::CStringW& requestId, int result,
                                  const std::vector<TenStringRecord>* matched) override;  // 46
  void OnMessengerSessionResult(const Hux::CStringW& requestId, int resultCode,
                                const Hux::CStringW& text) override;                                // 47
  void Op48(Value a1, Value a2, Value a3, Value a4, Value a5) override;                             // 48
  void RelayMessengerResult(const Hux::CStringW& requestId, int total,
                            const std::vector<TenStringRecord>* profiles) override;                 // 49
  void RelayMessengerResult50(const void* record, Value a2, Value a3) override;                     // 50
  // Handled by the meeting manager as the answer for a personal meeting, not as an ordinary edit;
  // that one comes through OnEditMeetingResult.
  void OnUpdateMeetingResult(Value a1, int resultCode, const void* answer) override;                // 51
  // Two values, each split into halves. The halves are handed on as they are, not joined as in
  // OnDeleteMeetingResult.
  void OnUserOptionsResult(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) override;  // 52
  void OnUploadAvatarResult(const Hux::CStringW& requestId, const Hux::CStringW& localFile, int resultCode,
                            IQVXLoginProfile* profile) override;                                                   // 53
  void OnUpdateProfileResult(const Hux::CStringW& requestId, int resultCode, IQVXLoginProfile* profile) override;  // 54
  void OnFetchProfileResult(Value a1, int resultCode, IQVXLoginProfile* profile) override;                         // 55
  // The result code is passed along with the text, so the application must look at it before using
  // the text.
  void OnAccountKeyResult(const Hux::CStringW& id, int resultCode, const Hux::CStringW& text) override;            // 56
  void OnUserNameResult(int resultCode, const Hux::CStringW& first, const Hux::CStringW& second) override;         // 57
  void Op58(Value a1, Value a2) override;                                                                          // 58
  void Op59(Value a1, Value a2, Value a3, Value a4) override;                                                      // 59
  void OnLocalShareResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& roomAddress,
                          const Hux::CStringW& info1, const Hux::CStringW& info2) override;                    // 60
  // Only a2 is used, narrowed to int; a1 is dropped.
  void RelayToUISink3(Value a1, Value a2) override;                                                            // 61
  void Op62(Value a1, Value a2) override;                                                                      // 62
  void Op63(Value a1, Value a2) override;                                                                      // 63
  void OnMeetingURLResult(const Hux::CStringW& requestId, const Hux::CStringW& text) override;                 // 64
  void Op65(Value a1, Value a2) override;                                                                      // 65
  void Op66(Value a1, Value a2, Value a3) override;                                                            // 66
  void OnPendingRequestResult(const Hux::CStringW& requestId, Value a2, Value a3) override;                    // 67
  void OnCredentialUpdateResult(Value a1, int resultCode, int kind, const Hux::CStringW& text) override;       // 68
  void RelayToUISink23(Value a1, Value a2) override;                                                           // 69
  void OnMessengerWebResult(const Hux::CStringW& t1, Value a2, const Hux::CStringW& t3) override;              // 70
  void OnOutlookPluginWebResult(Value a1, Value a2, Value a3) override;                                        // 71
  void OnMetricsUploadResult(const Hux::CStringW& requestId, int result) override;                             // 73
  void RelayToUISink27(Value a1, Value a2, Value a3) override;                                                 // 74
  void OnMessengerWebResult75(const Hux::CStringW& t1, int a2, int a3) override;                               // 75
  void OnMessengerWebResult76(const Hux::CStringW& t1, Value a2, const Hux::CStringW& t3) override;            // 76
  void OnMessengerWebResult77(const Hux::CStringW& t1, int a2, const Hux::CStringW& webFileId) override;       // 77
  void OnMessengerWebResult78(const Hux::CStringW& t1, int a2, const Hux::CStringW& webFileId,
                              const Hux::CStringW& newName) override;  // 78
  void OnMessengerWebResult79(const Hux::CStringW& t1, int a2,
                              const QV_webservice::FileQueryResult* result) override;  // 79
  void OnMessengerWebResult80(const Hux::CStringW& t1, int a2,
                              const QV_webservice::FileQueryResult* result) override;                          // 80
  void OnStickerWebResult(const Hux::CStringW& text, int32_t a2, int32_t a3) override;                         // 81
  void OnMessengerWebResult82(Value a1, Value a2, Value a3) override;                                          // 82
  void OnServerStringResult(Value a1, int resultCode, const WideTextPair* pair) override;                      // 83
  void OnConfStatusResult(int state) override;                                                                 // 84
  // Carries no override, so the compiler does not check it against the interface; a derived class
  // must repeat this exact signature to replace it.
  virtual void Op86(Value a1, Value a2, Value a3, Value a4);                                                   // 86
};

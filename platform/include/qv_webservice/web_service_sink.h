/*
 * Lets one object receive what the web-service module produces: the module calls a slot per
 * outcome and passes loose parameters or records it filled. Many slots lead with a request id,
 * which the receiver uses to match an answer to its request, since the call itself holds no other
 * link. GetClientStrings and QueryUISink21 run the other way: the module asks, and the sink must
 * have the answer ready before it returns. The places run from 0 in the small base class to 85,
 * and both sides must be built against the same order.
 */
#pragma once
// The one callback interface through which the web-service module hands its results back, always on
// the main thread. Slots in place order; the trailing comment is the place.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qv_webservice/web_service_records.h"

// Declared at global scope on purpose: naming these classes first inside the namespace would
// create different types there, and overrides using the global ones would no longer match. The
// declarations are enough for pointers, but an implementation that reads a profile or a meeting
// item needs the full definition.
class IQVXLoginProfile;
class MeetingItem;

namespace QV_webservice {

// Belongs to the namespace, unlike the two classes above, and appears here only behind a pointer,
// so the header does not need its layout.
class FileQueryResult;

// Holds place 0 apart from the main interface. As a base class its virtual functions come before
// those of the derived class, so adding another one here would move every later slot by one place.
class HUX_API IQVWebServiceSinkExt {
 public:
  // The empty body makes this slot optional. The casts to void keep the parameter names readable
  // without unused-parameter warnings; the other default bodies do the same.
  virtual void OnSSODomainListResult(const Hux::CStringW& requestId, int resultCode, const WebList* list) {
    (void)requestId, (void)resultCode, (void)list;
  }  // 0

 protected:
  // Protected and not virtual, so nobody can delete a sink through a pointer to this base. Making
  // it virtual would also add to the slots ahead of the main interface.
  ~IQVWebServiceSinkExt() = default;
};

// Adds places 1 to 85. Most early slots are pure, so an override with a wrong signature leaves the
// class abstract and the compiler reports it when the class is instantiated. For slots with a
// default body a wrong signature compiles and the empty body keeps running, so mark overrides with
// the override keyword.
class HUX_API IQVWebServiceSink : public IQVWebServiceSinkExt {
 public:
  // Public and virtual, so a sink may be deleted through this interface. It counts as one place
  // here, although some ABIs, such as Itanium C++, give a virtual destructor two table entries.
  virtual ~IQVWebServiceSink() = default;  // 1

  virtual void OnTokenRefreshRequest() = 0;                                                                      // 2
  // The record is read by the kServerConfig constants, for example texts[1] for the gateway host
  // and texts[9] for the web-service gateway host. Entries 5 and 6 have no constant.
  virtual void OnServerConfigChanged(int flag, const TenStringRecord* config) = 0;                               // 3
  // The number in this name and the next three is not the place: PostUIEvent38 sits at place 4 and
  // PostUIEvent41 at place 7. In the Op names the number is the place.
  virtual void PostUIEvent38(Value a1, Value param) = 0;                                                         // 4
  virtual void PostUIEvent39(Value a1, Value param) = 0;                                                         // 5
  virtual void PostUIEvent40(Value a1, Value param) = 0;                                                         // 6
  virtual void PostUIEvent41(Value a1, Value param) = 0;                                                         // 7
  // Carries no request id. The result stays the module's property, so the sink must not free it,
  // and its profile pointer has to be tested for null before use.
  virtual void OnLoginResult(const LoginResult* result) = 0;                                                     // 8
  // Value parameters may hold an integer or a pointer, and the compiler cannot tell which. A cast
  // in an override must therefore agree with what the module passes.
  virtual void Op9(Value a1, Value a2) = 0;                                                                      // 9
  // The items parameter points to an array of count pointers, so valid indexes run from 0 to count
  // - 1. The array is read-only through this parameter, but the meeting items it points to are
  // not.
  virtual void OnMeetingListResult(Value a1, int resultCode, MeetingItem* const* items, int count) = 0;          // 10
  virtual void OnMeetingHistoryResult(Value a1, int resultCode, const void* historyList, Value a4) = 0;          // 11
  virtual void OnDeleteMeetingHistoryResult(Value a1, Value a2) = 0;                                             // 12
  virtual void OnUpdateMeetingHistoryResult(Value a1, int flag) = 0;                                             // 13
  // The sink writes both strings through the references. The module can read them as soon as the
  // call returns, so they cannot be delivered later.
  virtual void GetClientStrings(Hux::CStringW& clientGuid, Hux::CStringW& computerName) = 0;                     // 14
  virtual void PostUIEvent2(Value a1, Value param, Value a3) = 0;                                                // 15
  // The answer is an untyped pointer here, so the override has to know its real type before
  // casting; changing that type on one side gives no compile error.
  virtual void OnScheduleMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) = 0;  // 16
  virtual void RelayToAppStub(Value a1, Value a2, Value a3, Value a4) = 0;                                       // 17
  virtual void RelayToAppStub2(Value a1, Value a2, Value a3, Value a4) = 0;                                      // 18
  virtual void Op19(Value a1, Value a2, Value a3, Value a4, Value a5) = 0;                                       // 19
  virtual void OnMeetingRequestError(const Hux::CStringW& requestId, int code, MeetingItem* item) = 0;           // 20
  virtual void Op21(Value a1, Value a2, Value a3, Value a4) = 0;                                                 // 21
  virtual void Op22(Value a1, Value a2, Value a3) = 0;                                                           // 22
  virtual void Op23(Value a1, Value a2, Value a3) = 0;                                                           // 23
  virtual void Op24(Value a1, Value a2, Value a3) = 0;                                                           // 24
  virtual void OnEditMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) = 0;      // 25
  virtual void Op26(Value a1, Value a2) = 0;                                                                     // 26
  virtual void OnUserInfoResult(Value a1, int resultCode, IQVXLoginProfile* profile) = 0;                        // 27
  // The meeting number comes as two 32-bit halves.
  virtual void OnDeleteMeetingResult(const Hux::CStringW& requestId, int resultCode, uint32_t numberLow,
                                     uint32_t numberHigh) = 0;                                              // 28
  virtual void OnNotificationResult(Value a1, Value a2, Value a3) = 0;                                      // 29
  // No request id is passed: a download is recognized by its address and local path. Two downloads
  // of one address differ only in the path.
  virtual void OnDownloadResult(const Hux::CStringW& url, const Hux::CStringW& localPath, int result) = 0;  // 30
  virtual void Op31(Value a1, Value a2) = 0;                                                                // 31
  // A plug-in's version answer: the newest version, its download address and release notes, then the request.
  virtual void OnVersionInfoResult(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                   const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId,
                                   int flag) = 0;  // 32
  // For the deletion result above, the meeting number is (uint64_t(numberHigh) << 32) | numberLow.
  // High 2 and low 1410065408 give 10000000000; shifting before widening to 64 bits would lose the
  // upper half.
  virtual void Op33(Value a1, Value a2) = 0;                                                                  // 33
  virtual void OnQuitRequest(const Hux::CStringW& requestId, int result) = 0;                                 // 34
  virtual void Op35(Value a1, Value a2, Value a3) = 0;                                                        // 35
  virtual void OnRequestAnswered(const Hux::CStringW& requestId, int result) = 0;                             // 36
  virtual void OnPingListResult(const Hux::CStringW& requestId, int result, const Hux::CStringW& text) = 0;  // 37
  // Brings no data, so the receiver has to find out the current state by other means.
  virtual void OnConfInstanceEvent() = 0;                                                                     // 38
  virtual void OnNotificationQueryResult(const Hux::CStringW& requestId, int errorFlag,
                                         const Hux::CStringW& text) = 0;                                      // 39
  virtual void Op40(Value a1, Value a2, Value a3) = 0;                                                        // 40
  // The request id comes first here but fourth in OnVersionInfoResult. Both pass their texts as
  // the same string type, so a mix-up of the two orders compiles without complaint.
  virtual void OnNewerVersionNotice(const Hux::CStringW& requestId, int flag, const Hux::CStringW& version, int value,
                                    Value a5, Value a6, Value a7, Value a8, Value a9) = 0;  // 41
  // The UI's answer to a proxy-credential prompt (an object of the UI's, or 0).
  virtual Value QueryUISink21(const Hux::CStringW& server, int port, const Hux::CStringW& description) = 0;  // 42
  // The phone-number registration: its state, country code and number.
  virtual void OnContactsResult(const Hux::CStringW& requestId, int result, int state, const Hux::CStringW& countryCode,
                                const Hux::CStringW& number, Value a6, Value a7) = 0;                        // 43
  virtual void OnVerifyPhoneCodeResult(const Hux::CStringW& requestId, int result) = 0;                      // 44
  virtual void OnUnregisterPhoneResult(const Hux::CStringW& requestId, int result, Value a3, Value a4) = 0;  // 45
  // The address-book entries the service matched to its users (the head of each user's profile).
  virtual void OnMatchPhoneContactsResult(const Hux::CStringW& requestId, int result,
                                          const std::vector<TenStringRecord>* matched) = 0;  // 46
  virtual void OnMessengerSessionResult(const Hux::CStringW& requestId, int resultCode,
                                        const Hux::CStringW& text) = 0;         // 47
  virtual void Op48(Value a1, Value a2, Value a3, Value a4, Value a5) = 0;      // 48
  // A directory search: its request id, the total found and the profiles of this answer.
  virtual void RelayMessengerResult(const Hux::CStringW& requestId, int total,
                                    const std::vector<TenStringRecord>* profiles) = 0;  // 49
  // The outcome of XMS_GenerateMyCert is reported here and no owner waits for that request, so a
  // sink that keeps the empty body loses it.
  virtual void RelayMessengerResult50(const void* record, Value a2, Value a3) {
    (void)record, (void)a2, (void)a3;
  }                                                                                      // 50
  // The first parameter is a Value, while OnEditMeetingResult takes a request id string in that
  // position, so the two handlers cannot share a signature.
  virtual void OnUpdateMeetingResult(Value a1, int resultCode, const void* answer) = 0;  // 51
  // Two 64-bit option words as four 32-bit halves: low and high of the first, then of the second.
  virtual void OnUserOptionsResult(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) {
    (void)low1, (void)high1, (void)low2, (void)high2;
  }  // 52
  // For the option words above, each pair is joined low half first: low1 = 1 and high1 = 2 stand
  // for 0x200000001, which has bits 0 and 33 set.
  virtual void OnUploadAvatarResult(const Hux::CStringW& requestId, const Hux::CStringW& localFile, int resultCode,
                                    IQVXLoginProfile* profile) = 0;  // 53
  virtual void OnUpdateProfileResult(const Hux::CStringW& requestId, int resultCode,
                                     IQVXLoginProfile* profile) = 0;                           // 54
  virtual void OnFetchProfileResult(Value a1, int resultCode, IQVXLoginProfile* profile) = 0;  // 55
  virtual void OnAccountKeyResult(const Hux::CStringW& id, int resultCode, const Hux::CStringW& text) {
    (void)id, (void)resultCode, (void)text;
  }                                                                                                            // 56
  // There is no request id, so answers to two overlapping requests cannot be told apart from the
  // parameters.
  virtual void OnUserNameResult(int resultCode, const Hux::CStringW& first, const Hux::CStringW& second) = 0;  // 57
  virtual void Op58(Value a1, Value a2) = 0;                                                                   // 58
  virtual void Op59(Value a1, Value a2, Value a3, Value a4) = 0;                                               // 59
  // The room address a local-share request asked for.
  virtual void OnLocalShareResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& roomAddress,
                                  const Hux::CStringW& info1, const Hux::CStringW& info2) = 0;  // 60
  virtual void RelayToUISink3(Value a1, Value a2) = 0;                                          // 61
  virtual void Op62(Value a1, Value a2) = 0;                                                    // 62
  virtual void Op63(Value a1, Value a2) = 0;                                                    // 63
  // There is no result code either; the text is all the receiver learns about the outcome.
  virtual void OnMeetingURLResult(const Hux::CStringW& requestId, const Hux::CStringW& text) = 0;  // 64
  virtual void Op65(Value a1, Value a2) = 0;                                                    // 65
  virtual void Op66(Value a1, Value a2, Value a3) = 0;                                          // 66
  virtual void OnPendingRequestResult(const Hux::CStringW& requestId, Value a2, Value a3) = 0;  // 67
  // From this slot to the last one every function has an empty body, so a sink overrides only
  // those it needs.
  virtual void OnCredentialUpdateResult(Value a1, int resultCode, int kind, const Hux::CStringW& text) {
    (void)a1, (void)resultCode, (void)kind, (void)text;
  }                                                                         // 68
  virtual void RelayToUISink23(Value a1, Value a2) { (void)a1, (void)a2; }  // 69
  virtual void OnMessengerWebResult(const Hux::CStringW& t1, Value a2, const Hux::CStringW& t3) {
    (void)t1, (void)a2, (void)t3;
  }                                                                                                      // 70
  virtual void OnOutlookPluginWebResult(Value a1, Value a2, Value a3) { (void)a1, (void)a2, (void)a3; }  // 71
  virtual void Op72(Value a1, Value a2, Value a3) { (void)a1, (void)a2, (void)a3; }                      // 72
  virtual void OnMetricsUploadResult(const Hux::CStringW& requestId, int result) {
    (void)requestId, (void)result;
  }                                                                                                    // 73
  virtual void RelayToUISink27(Value a1, Value a2, Value a3) { (void)a1, (void)a2, (void)a3; }         // 74
  virtual void OnMessengerWebResult75(const Hux::CStringW& t1, int a2, int a3) { (void)t1, (void)a2, (void)a3; }  // 75
  virtual void OnMessengerWebResult76(const Hux::CStringW& t1, Value a2, const Hux::CStringW& t3) {
    (void)t1, (void)a2, (void)t3;
  }  // 76
  virtual void OnMessengerWebResult77(const Hux::CStringW& t1, int a2, const Hux::CStringW& webFileId) {
    (void)t1, (void)a2, (void)webFileId;
  }  // 77
  virtual void OnMessengerWebResult78(const Hux::CStringW& t1, int a2, const Hux::CStringW& webFileId,
                                      const Hux::CStringW& newName) {
    (void)t1, (void)a2, (void)webFileId, (void)newName;
  }  // 78
  // File queries: the result is null when the query brought none.
  virtual void OnMessengerWebResult79(const Hux::CStringW& t1, int a2, const FileQueryResult* result) {
    (void)t1, (void)a2, (void)result;
  }  // 79
  // Needs the same null test on the result as slot 79.
  virtual void OnMessengerWebResult80(const Hux::CStringW& t1, int a2, const FileQueryResult* result) {
    (void)t1, (void)a2, (void)result;
  }  // 80
  virtual void OnStickerWebResult(const Hux::CStringW& text, int32_t a2, int32_t a3) {
    (void)text, (void)a2, (void)a3;
  }                                                                                                    // 81
  virtual void OnMessengerWebResult82(Value a1, Value a2, Value a3) { (void)a1, (void)a2, (void)a3; }  // 82
  // The pair comes as a pointer, which can be null in the language, so test it before reading
  // either text.
  virtual void OnServerStringResult(Value a1, int resultCode, const WideTextPair* pair) {
    (void)a1, (void)resultCode, (void)pair;
  }                                                            // 83
  virtual void OnConfStatusResult(int state) { (void)state; }  // 84
  // The last place. A new slot belongs after this one, since inserting it earlier would renumber
  // those behind it.
  virtual void Op85(Value a1) { (void)a1; }                    // 85
};

}  // namespace QV_webservice

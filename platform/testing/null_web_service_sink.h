/*
 * Absorbs the web-service results passed to it: no body reads an argument, keeps a pointer or
 * holds state, so calls may come in any order and leave nothing behind. QueryUISink21 is the only
 * slot that returns something, and that is 0. Output arguments are not written either, so a caller
 * keeps whatever it passed in.
 */
#pragma once
// A result sink whose every slot does nothing; tests derive from it and override the slots they watch.

#include "qv_webservice/web_service_sink.h"

namespace hux_test {

// Each override is marked as such, so a changed signature in the interface stops the build here
// instead of leaving an unrelated function that is never called. Derived test classes should mark
// theirs too, for the same reason. If a pure virtual slot is added to the interface, it needs an
// empty body here as well, or the derived classes become abstract.
class NullWebServiceSink : public QV_webservice::IQVWebServiceSink {
 public:
  using Value = QV_webservice::Value;

  // Has no arguments, like OnConfInstanceEvent, so an override can learn only that it was called
  // and how often.
  void OnTokenRefreshRequest() override {}                                               // 2
  // The record is passed by pointer and not kept. An override that wants it after the call should
  // copy it, since nothing here says how long it lives.
  void OnServerConfigChanged(int, const TenStringRecord*) override {}                    // 3
  // The digits in these names are not the trailing numbers: 38 goes with 4 and 41 with 7, while
  // PostUIEvent2 goes with 15.
  void PostUIEvent38(Value, Value) override {}                                           // 4
  void PostUIEvent39(Value, Value) override {}                                           // 5
  void PostUIEvent40(Value, Value) override {}                                           // 6
  void PostUIEvent41(Value, Value) override {}                                           // 7
  void OnLoginResult(const LoginResult*) override {}                                     // 8
  // In the names that start with Op, unlike the PostUIEvent ones, the digits do equal the trailing
  // number.
  void Op9(Value, Value) override {}                                                     // 9
  // The const covers the pointers reached through this argument, not the items, so an override
  // could change an item but not swap it for another.
  void OnMeetingListResult(Value, int, MeetingItem* const*, int) override {}             // 10
  // The data arrives untyped, so an override has to cast it and must know the real type; the
  // compiler cannot check that.
  void OnMeetingHistoryResult(Value, int, const void*, Value) override {}                // 11
  void OnDeleteMeetingHistoryResult(Value, Value) override {}                            // 12
  void OnUpdateMeetingHistoryResult(Value, int) override {}                              // 13
  // Both strings are left unwritten, so the caller goes on with what they held before. A test
  // whose code needs these texts has to override this slot and fill them.
  void GetClientStrings(Hux::CStringW&, Hux::CStringW&) override {}                      // 14
  void PostUIEvent2(Value, Value, Value) override {}                                     // 15
  void OnScheduleMeetingResult(const Hux::CStringW&, int, const void*) override {}       // 16
  void RelayToAppStub(Value, Value, Value, Value) override {}                            // 17
  void RelayToAppStub2(Value, Value, Value, Value) override {}                           // 18
  void Op19(Value, Value, Value, Value, Value) override {}                               // 19
  void OnMeetingRequestError(const Hux::CStringW&, int, MeetingItem*) override {}                     // 20
  void Op21(Value, Value, Value, Value) override {}                                      // 21
  void Op22(Value, Value, Value) override {}                                             // 22
  void Op23(Value, Value, Value) override {}                                             // 23
  void Op24(Value, Value, Value) override {}                                             // 24
  void OnEditMeetingResult(const Hux::CStringW&, int, const void*) override {}           // 25
  void Op26(Value, Value) override {}                                                    // 26
  // The profile is neither called nor released, here or in the other slots that take one, so its
  // ownership does not change by passing through this class.
  void OnUserInfoResult(Value, int, IQVXLoginProfile*) override {}                       // 27
  void OnDeleteMeetingResult(const Hux::CStringW&, int, uint32_t, uint32_t) override {}  // 28
  void OnNotificationResult(Value, Value, Value) override {}                             // 29
  void OnDownloadResult(const Hux::CStringW&, const Hux::CStringW&, int) override {}     // 30
  void Op31(Value, Value) override {}                                                    // 31
  void OnVersionInfoResult(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                           int) override {}                                                                  // 32
  void Op33(Value, Value) override {}                                                                        // 33
  void OnQuitRequest(const Hux::CStringW&, int) override {}                                                  // 34
  void Op35(Value, Value, Value) override {}                                                                 // 35
  void OnRequestAnswered(const Hux::CStringW&, int) override {}                                              // 36
  void OnPingListResult(const Hux::CStringW&, int, const Hux::CStringW&) override {}                                                     // 37
  void OnConfInstanceEvent() override {}                                                                     // 38
  void OnNotificationQueryResult(const Hux::CStringW&, int, const Hux::CStringW&) override {}                // 39
  void Op40(Value, Value, Value) override {}                                                                 // 40
  // The last five of the nine parameters share one type, so an override that mixes them up still
  // compiles; match them by position.
  void OnNewerVersionNotice(const Hux::CStringW&, int, const Hux::CStringW&, int, Value, Value, Value, Value,
                            Value) override {}  // 41
  // Each query gets 0, whatever its arguments. A test that depends on another answer must override
  // this slot.
  Value QueryUISink21(const Hux::CStringW&, int, const Hux::CStringW&) override { return 0; }                                              // 42
  void OnContactsResult(const Hux::CStringW&, int, int, const Hux::CStringW&, const Hux::CStringW&, Value,
                        Value) override {}                                                                     // 43
  void OnVerifyPhoneCodeResult(const Hux::CStringW&, int) override {}                                          // 44
  void OnUnregisterPhoneResult(const Hux::CStringW&, int, Value, Value) override {}                            // 45
  // The list comes by pointer, not by reference, so an override should allow for null before
  // walking it.
  void OnMatchPhoneContactsResult(const Hux::CStringW&, int, const std::vector<TenStringRecord>*) override {}  // 46
  void OnMessengerSessionResult(const Hux::CStringW&, int, const Hux::CStringW&) override {}                 // 47
  void Op48(Value, Value, Value, Value, Value) override {}                                                   // 48
  void RelayMessengerResult(const Hux::CStringW&, int, const std::vector<TenStringRecord>*) override {}      // 49
  // The trailing numbers skip 50, 52 and 56, so a slot's place in this list does not give its
  // number.
  void OnUpdateMeetingResult(Value, int, const void*) override {}                                            // 51
  void OnUploadAvatarResult(const Hux::CStringW&, const Hux::CStringW&, int, IQVXLoginProfile*) override {}  // 53
  void OnUpdateProfileResult(const Hux::CStringW&, int, IQVXLoginProfile*) override {}                       // 54
  void OnFetchProfileResult(Value, int, IQVXLoginProfile*) override {}                                       // 55
  // Here the int comes before the strings, unlike in OnPingListResult, so an override cannot reuse
  // that parameter order.
  void OnUserNameResult(int, const Hux::CStringW&, const Hux::CStringW&) override {}                         // 57
  void Op58(Value, Value) override {}                                                                        // 58
  void Op59(Value, Value, Value, Value) override {}                                                          // 59
  void OnLocalShareResult(const Hux::CStringW&, int, const Hux::CStringW&, const Hux::CStringW&,
                          const Hux::CStringW&) override {}                    // 60
  void RelayToUISink3(Value, Value) override {}                                // 61
  void Op62(Value, Value) override {}                                          // 62
  void Op63(Value, Value) override {}                                          // 63
  void OnMeetingURLResult(const Hux::CStringW&, const Hux::CStringW&) override {}             // 64
  void Op65(Value, Value) override {}                                          // 65
  void Op66(Value, Value, Value) override {}                                   // 66
  void OnPendingRequestResult(const Hux::CStringW&, Value, Value) override {}  // 67
};

}  // namespace hux_test

#pragma once
// The user interface's event sink, as the application object calls it. The UI module implements it; the module
// only calls it while one is registered. Records and objects passed as `void*` stay owned by the caller and are
// valid only during the call.

#include <cstdint>

#include "hux/export.h"

class IQVPTAppPartnerUISink;

class HUX_API IQVPTAppUISink {
 public:
  virtual int OnAccountNames(int code, const char16_t* first, const char16_t* second) = 0;  // 0
  virtual int OnMeetingHelperEvent(int event_id, int value, void* record) = 0;              // 1
  virtual int OnRecordingsSaved(const char16_t* path_list, int64_t meeting_number) = 0;     // 2
  virtual int OnWebServiceNotice(int value) = 0;                                            // 3
  virtual int OnRemoteControlRequest(const char* utf8_payload, void* record) = 0;           // 4
  virtual int OnProfileAmendment(const char16_t* text, void* amendment) = 0;                // 5
  virtual int OnDeviceInfoReply(int result_code, void* request) = 0;                        // 6
  virtual int OnChatSaved(const char16_t* folder) = 0;                                      // 7
  // The numbered UI events; a few pass a pointer as the parameter, valid during the call.
  virtual int OnPTAppEvent(int event_id, intptr_t param) = 0;  // 8
  // Legacy-chat and invitation events with their object (or null).
  virtual int OnPTAppItemEvent(int event_id, int value, void* item) = 0;  // 9
  virtual int ReservedOp10() { return 0; }                                // 10
  // Three-value events: a kind, a value and an optional record or item.
  virtual int OnPTAppEventEx(int event_id, int value, void* data) = 0;  // 11
  virtual int ReservedOp12() { return 0; }                              // 12
  virtual int OnPhoneResult(int kind, int result, void* record) = 0;    // 13
  virtual int ReservedOp14() { return 0; }                              // 14
  virtual int ReservedOp15() { return 0; }                              // 15
  virtual int ReservedOp16() { return 0; }                              // 16
  // `which` is 0 or 1: the first or second kept link request.
  virtual int OnMeetingLinkText(int a, int b, const char16_t* text, int which) = 0;                     // 17
  virtual int ReservedOp18() { return 0; }                                                              // 18
  virtual int OnNotificationEvent(const char16_t* callee_jid, int64_t id, int success, int extra) = 0;  // 19
  virtual int OnNewerVersion(const char16_t* version, int value) = 0;                                   // 20
  // Asks the user for proxy credentials; the answer is the UI's.
  virtual void* PromptProxyAuth(const char16_t* server, int port, const char16_t* description) = 0;  // 21
  virtual int OnPendingRequestResult(int value) = 0;                                                 // 22
  virtual int OnAppNotice23(int a, int b) = 0;                                                       // 23
  virtual int ReservedOp24() { return 0; }                                                           // 24
  virtual int OnCustomMessage(int type, const uint8_t* data, int length) = 0;                        // 25
  virtual int OnSIPCallMediaInfo(int agc_on, int aec_on, int ns_on, int high_pass_on, int hrr_on,
                                 const char16_t* speaker_id, const char16_t* speaker_name, const char16_t* mic_id,
                                 const char16_t* mic_name) = 0;                             // 26
  virtual int OnAppNotice27(int a, int b, int c) = 0;                                       // 27
  virtual int OnServerTextResult(int code, void* text_pair) = 0;                            // 28
  virtual int OnAccountSettingResult(int a, int code, int kind, const char16_t* text) = 0;  // 29
  // The certificate prompt of a meeting process; the record is a VTLSCertInfo.
  virtual int PromptCertificate(void* cert_info) = 0;                                                    // 30
  virtual int OnLocalShareStatus(int status) = 0;                                                        // 31
  virtual int OnConfServerResult(int state) = 0;                                                         // 32
  virtual int OnBrowserSignInCallback(const char16_t* value, int code, const char16_t* error_text) = 0;  // 33
  virtual int OnAppInstanceEvent(int a, int b) = 0;                                                      // 34
  virtual int OnLoginRefused(int kind, int code) = 0;                                                    // 35
  virtual int OnVersionInfo(const char16_t* request_id, const char16_t* version, const char16_t* notes,
                            const char16_t* checksum, int flag) = 0;                      // 36
  virtual int OnDownloadDone(const char16_t* url, const char16_t* path, int result) = 0;  // 37
  virtual int OnSIPPhoneStatus(int result_code) = 0;                                      // 38
  // Nonzero when the UI itself takes over joining a meeting.
  virtual int IsHandlingJoin() = 0;  // 39
  // The UI's partner-edition interface, or null.
  virtual IQVPTAppPartnerUISink* GetPartnerSink() { return nullptr; }  // 40

 protected:
  ~IQVPTAppUISink() = default;
};

// The UI sink's second interface: results of the partner user API and the partner meeting state.
class HUX_API IQVPTAppPartnerUISink {
 public:
  virtual int OnPartnerWebResult0(int a, int b, void* c) = 0;  // 0
  virtual int OnPartnerWebResult1(int a, int b, void* c) = 0;  // 1
  virtual int OnPartnerWebResult2(int a, int b, void* c) = 0;  // 2
  // `record` is {64-bit meeting number, wide meeting id}.
  virtual int OnPartnerConfState(int state, void* record) = 0;  // 3

 protected:
  ~IQVPTAppPartnerUISink() = default;
};

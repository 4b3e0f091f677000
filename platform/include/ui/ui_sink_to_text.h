#pragma once
// Turns every UI call (event sink, its partner interface and the UI provider) into one operation name and its
// arguments as text, so the test double and the host's printing sink share one list of operations.
//
// Argument text: numbers in decimal, texts as double-quoted UTF-8 (escaped as `Hux::ShownText` does,
// null as `null`), objects as `ptr` or `null`, byte buffers as lower-case hex; separated by single blanks.

#include <cstdint>
#include <string>

#include "hux/export.h"
#include "ui/ptapp_ui_sink.h"
#include "ui/ui_provider.h"

namespace Hux {

struct HUX_API UICall {
  std::string op;              // the operation's name, e.g. "OnPTAppEventEx"
  std::string args;            // e.g. "15 0 null"
  const void* data = nullptr;  // the first object argument, if any
};

class HUX_API UISinkToText : public IQVPTAppUISink, public IQVPTAppPartnerUISink, public IQVUIProvider {
 public:
  UISinkToText();
  virtual ~UISinkToText();
  UISinkToText(const UISinkToText&) = delete;
  UISinkToText& operator=(const UISinkToText&) = delete;

  // Every call ends here; the result is the operation's answer (a pointer for PromptProxyAuth).
  virtual intptr_t OnUICall(const UICall& call) = 0;

  // IQVPTAppUISink
  int OnAccountNames(int code, const char16_t* first, const char16_t* second) override;
  int OnMeetingHelperEvent(int event_id, int value, void* record) override;
  int OnRecordingsSaved(const char16_t* path_list, int64_t meeting_number) override;
  int OnWebServiceNotice(int value) override;
  int OnRemoteControlRequest(const char* utf8_payload, void* record) override;
  int OnProfileAmendment(const char16_t* text, void* amendment) override;
  int OnDeviceInfoReply(int result_code, void* request) override;
  int OnChatSaved(const char16_t* folder) override;
  int OnPTAppEvent(int event_id, intptr_t param) override;
  int OnPTAppItemEvent(int event_id, int value, void* item) override;
  int OnPTAppEventEx(int event_id, int value, void* data) override;
  int OnPhoneResult(int kind, int result, void* record) override;
  int OnMeetingLinkText(int a, int b, const char16_t* text, int which) override;
  int OnNotificationEvent(const char16_t* callee_jid, int64_t id, int success, int extra) override;
  int OnNewerVersion(const char16_t* version, int value) override;
  void* PromptProxyAuth(const char16_t* server, int port, const char16_t* description) override;
  int OnPendingRequestResult(int value) override;
  int OnAppNotice23(int a, int b) override;
  int OnCustomMessage(int type, const uint8_t* data, int length) override;
  int OnSIPCallMediaInfo(int agc_on, int aec_on, int ns_on, int high_pass_on, int hrr_on, const char16_t* speaker_id,
                         const char16_t* speaker_name, const char16_t* mic_id, const char16_t* mic_name) override;
  int OnAppNotice27(int a, int b, int c) override;
  int OnServerTextResult(int code, void* text_pair) override;
  int OnAccountSettingResult(int a, int code, int kind, const char16_t* text) override;
  int PromptCertificate(void* cert_info) override;
  int OnLocalShareStatus(int status) override;
  int OnConfServerResult(int state) override;
  int OnBrowserSignInCallback(const char16_t* value, int code, const char16_t* error_text) override;
  int OnAppInstanceEvent(int a, int b) override;
  int OnLoginRefused(int kind, int code) override;
  int OnVersionInfo(const char16_t* request_id, const char16_t* version, const char16_t* notes,
                    const char16_t* checksum, int flag) override;
  int OnDownloadDone(const char16_t* url, const char16_t* path, int result) override;
  int OnSIPPhoneStatus(int result_code) override;
  int IsHandlingJoin() override;
  IQVPTAppPartnerUISink* GetPartnerSink() override { return this; }

  // IQVPTAppPartnerUISink
  int OnPartnerWebResult0(int a, int b, void* c) override;
  int OnPartnerWebResult1(int a, int b, void* c) override;
  int OnPartnerWebResult2(int a, int b, void* c) override;
  int OnPartnerConfState(int state, void* record) override;

  // IQVUIProvider
  int ReportAppState(int mode, int value, int extra) override;
};

}  // namespace Hux

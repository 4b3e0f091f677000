/*
 * Turns typed UI callbacks into UICall records and hands each one to OnUICall. A record carries
 * the callback's name, its arguments as text separated by spaces, and the first non-null object
 * pointer among them. Most callbacks get there through HUX_UI_CALL and Make; OnPhoneResult and
 * OnCustomMessage drive CallText themselves because they need more than one Arg per parameter.
 * What OnUICall returns goes back to the caller as the callback's own result.
 */
#include "ui/ui_sink_to_text.h"

#include <type_traits>

#include "hux/shown_text.h"
#include "hux/string_convert.h"
#include "qv_webservice/web_service_records.h"
#include "ui/phone_result_record.h"

namespace Hux {

namespace {

// Quotes UTF-8 so that one call always stays one line.
std::string Quote(const std::string& utf8) { return "\"" + ShownText(utf8) + "\""; }

// Builds one UICall, argument by argument. The static type of an argument picks the overload, and
// each overload returns the builder, so the order of the chained calls is the order in the text.
class CallText {
 public:
  explicit CallText(const char* op) { call_.op = op; }

  CallText& Arg(const char16_t* text) {
    // A null pointer prints as the bare word, while a string with the same letters is quoted, so
    // the two stay distinct.
    if (!text) return Put("null");
    return Put(Quote(Utf16ToUtf8(text)));
  }
  CallText& Arg(const char* text) { return Put(text ? Quote(text) : "null"); }
  CallText& Arg(void* object) {
    // The first non-null object wins; later ones appear only as a word in the text. The text never
    // shows the address, and the record keeps the pointer itself, not a copy of the object.
    if (object && !call_.data) call_.data = object;
    return Put(object ? "ptr" : "null");
  }
  // Limited to integers because a typed pointer would otherwise match this template better than
  // the void* overload, and std::to_string takes no pointer.
  template <typename N, typename = std::enable_if_t<std::is_integral_v<N>>>
  CallText& Arg(N number) {
    return Put(std::to_string(number));
  }
  CallText& Bytes(const uint8_t* data, int length) {
    if (!data) return Put("null");
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < length; ++i) {
      // High half first and two digits for every byte, so 0x0A gives "0a" and the byte count is
      // half the text's length.
      hex.push_back(kHex[data[i] >> 4]);
      hex.push_back(kHex[data[i] & 15]);
    }
    return Put(hex);
  }

  // The reference points into the builder, so it is good only while the builder lives; Make
  // returns a copy for that reason.
  const UICall& call() const { return call_; }

 private:
  CallText& Put(const std::string& s) {
    if (!call_.args.empty()) call_.args.push_back(' ');
    call_.args += s;
    return *this;
  }
  UICall call_;
};

// The fold over the comma operator runs left to right, which keeps the parameters in order. For
// example, 4, 7 and a null record give the text: 4 7 null.
template <typename... Args>
UICall Make(const char* op, Args... args) {
  CallText text(op);
  (text.Arg(args), ...);
  return text.call();
}

}  // namespace

UISinkToText::UISinkToText() = default;
UISinkToText::~UISinkToText() = default;

// __VA_OPT__ drops the comma when a callback has no arguments, as in IsHandlingJoin. The cast
// narrows the intptr_t result to int.
#define HUX_UI_CALL(op, ...) static_cast<int>(OnUICall(Make(op __VA_OPT__(, ) __VA_ARGS__)))

int UISinkToText::OnAccountNames(int code, const char16_t* first, const char16_t* second) {
  return HUX_UI_CALL("OnAccountNames", code, first, second);
}
int UISinkToText::OnMeetingHelperEvent(int event_id, int value, void* record) {
  return HUX_UI_CALL("OnMeetingHelperEvent", event_id, value, record);
}
int UISinkToText::OnRecordingsSaved(const char16_t* path_list, int64_t meeting_number) {
  return HUX_UI_CALL("OnRecordingsSaved", path_list, meeting_number);
}
int UISinkToText::OnWebServiceNotice(int value) { return HUX_UI_CALL("OnWebServiceNotice", value); }
int UISinkToText::OnRemoteControlRequest(const char* utf8_payload, void* record) {
  return HUX_UI_CALL("OnRemoteControlRequest", utf8_payload, record);
}
int UISinkToText::OnProfileAmendment(const char16_t* text, void* amendment) {
  return HUX_UI_CALL("OnProfileAmendment", text, amendment);
}
int UISinkToText::OnDeviceInfoReply(int result_code, void* request) {
  return HUX_UI_CALL("OnDeviceInfoReply", result_code, request);
}
int UISinkToText::OnChatSaved(const char16_t* folder) { return HUX_UI_CALL("OnChatSaved", folder); }
// PrintingUISink gives this call the bare prefix: event 5 with parameter 0 prints as "ui 5 0",
// while other calls print as "ui." and their name.
int UISinkToText::OnPTAppEvent(int event_id, intptr_t param) { return HUX_UI_CALL("OnPTAppEvent", event_id, param); }
int UISinkToText::OnPTAppItemEvent(int event_id, int value, void* item) {
  return HUX_UI_CALL("OnPTAppItemEvent", event_id, value, item);
}
int UISinkToText::OnPTAppEventEx(int event_id, int value, void* data) {
  return HUX_UI_CALL("OnPTAppEventEx", event_id, value, data);
}
// The registration's record (kind 0) and the matched entries (kind 3) are printed after the pointer.
int UISinkToText::OnPhoneResult(int kind, int result, void* record) {
  CallText text("OnPhoneResult");
  text.Arg(kind).Arg(result).Arg(record);
  if (record && kind == 0) {
    // The kind alone decides what the untyped record is cast to, so the caller must pass the type
    // that belongs to it. With other kinds the record is not read.
    const auto* r = static_cast<const PhoneRegistrationRecord*>(record);
    text.Arg(r->state).Arg(r->countryCode.c_str()).Arg(r->phoneNumber.c_str());
  } else if (record && kind == 3) {
    const auto* entries = static_cast<const std::vector<TenStringRecord>*>(record);
    // The count comes before the texts, and each entry adds only its first text: result 0 with
    // entries a and b gives 3 0 ptr 2 "a" "b".
    text.Arg(entries->size());
    for (const TenStringRecord& entry : *entries) text.Arg(entry.texts[0].c_str());
  }
  return static_cast<int>(OnUICall(text.call()));
}
int UISinkToText::OnMeetingLinkText(int a, int b, const char16_t* text, int which) {
  return HUX_UI_CALL("OnMeetingLinkText", a, b, text, which);
}
int UISinkToText::OnNotificationEvent(const char16_t* callee_jid, int64_t id, int success, int extra) {
  return HUX_UI_CALL("OnNotificationEvent", callee_jid, id, success, extra);
}
int UISinkToText::OnNewerVersion(const char16_t* version, int value) {
  return HUX_UI_CALL("OnNewerVersion", version, value);
}
void* UISinkToText::PromptProxyAuth(const char16_t* server, int port, const char16_t* description) {
  // Bypasses the macro because its cast to int would cut a 64-bit pointer. A sink that returns 0
  // gives the caller a null pointer.
  return reinterpret_cast<void*>(OnUICall(Make("PromptProxyAuth", server, port, description)));
}
int UISinkToText::OnPendingRequestResult(int value) { return HUX_UI_CALL("OnPendingRequestResult", value); }
int UISinkToText::OnAppNotice23(int a, int b) { return HUX_UI_CALL("OnAppNotice23", a, b); }
int UISinkToText::OnCustomMessage(int type, const uint8_t* data, int length) {
  CallText text("OnCustomMessage");
  // No Arg overload accepts a const uint8_t*, hence Bytes. Type 9 with the bytes 01 and ff gives:
  // 9 01ff 2.
  text.Arg(type).Bytes(data, length).Arg(length);
  return static_cast<int>(OnUICall(text.call()));
}
int UISinkToText::OnSIPCallMediaInfo(int agc_on, int aec_on, int ns_on, int high_pass_on, int hrr_on,
                                     const char16_t* speaker_id, const char16_t* speaker_name, const char16_t* mic_id,
                                     const char16_t* mic_name) {
  return HUX_UI_CALL("OnSIPCallMediaInfo", agc_on, aec_on, ns_on, high_pass_on, hrr_on, speaker_id, speaker_name,
                     mic_id, mic_name);
}
int UISinkToText::OnAppNotice27(int a, int b, int c) { return HUX_UI_CALL("OnAppNotice27", a, b, c); }
int UISinkToText::OnServerTextResult(int code, void* text_pair) {
  return HUX_UI_CALL("OnServerTextResult", code, text_pair);
}
int UISinkToText::OnAccountSettingResult(int a, int code, int kind, const char16_t* text) {
  return HUX_UI_CALL("OnAccountSettingResult", a, code, kind, text);
}
int UISinkToText::PromptCertificate(void* cert_info) { return HUX_UI_CALL("PromptCertificate", cert_info); }
int UISinkToText::OnLocalShareStatus(int status) { return HUX_UI_CALL("OnLocalShareStatus", status); }
int UISinkToText::OnConfServerResult(int state) { return HUX_UI_CALL("OnConfServerResult", state); }
int UISinkToText::OnBrowserSignInCallback(const char16_t* value, int code, const char16_t* error_text) {
  return HUX_UI_CALL("OnBrowserSignInCallback", value, code, error_text);
}
int UISinkToText::OnAppInstanceEvent(int a, int b) { return HUX_UI_CALL("OnAppInstanceEvent", a, b); }
int UISinkToText::OnLoginRefused(int kind, int code) { return HUX_UI_CALL("OnLoginRefused", kind, code); }
int UISinkToText::OnVersionInfo(const char16_t* request_id, const char16_t* version, const char16_t* notes,
                                const char16_t* checksum, int flag) {
  return HUX_UI_CALL("OnVersionInfo", request_id, version, notes, checksum, flag);
}
int UISinkToText::OnDownloadDone(const char16_t* url, const char16_t* path, int result) {
  return HUX_UI_CALL("OnDownloadDone", url, path, result);
}
int UISinkToText::OnSIPPhoneStatus(int result_code) { return HUX_UI_CALL("OnSIPPhoneStatus", result_code); }
// The argument text stays empty here, so PrintingUISink prints the name without a trailing space.
int UISinkToText::IsHandlingJoin() { return HUX_UI_CALL("IsHandlingJoin"); }

int UISinkToText::OnPartnerWebResult0(int a, int b, void* c) { return HUX_UI_CALL("OnPartnerWebResult0", a, b, c); }
int UISinkToText::OnPartnerWebResult1(int a, int b, void* c) { return HUX_UI_CALL("OnPartnerWebResult1", a, b, c); }
int UISinkToText::OnPartnerWebResult2(int a, int b, void* c) { return HUX_UI_CALL("OnPartnerWebResult2", a, b, c); }
int UISinkToText::OnPartnerConfState(int state, void* record) {
  return HUX_UI_CALL("OnPartnerConfState", state, record);
}

int UISinkToText::ReportAppState(int mode, int value, int extra) {
  return HUX_UI_CALL("ReportAppState", mode, value, extra);
}

#undef HUX_UI_CALL

}  // namespace Hux

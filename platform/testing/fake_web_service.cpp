/*
 * Plays the web service for tests. The interface objects turn their arguments into text and pass
 * them to the shared helpers of FakeWebService, which log the call, look up a scripted answer by
 * interface and place, and run the test's hook last. Where no answer is scripted a call succeeds
 * with 1. Submitted requests are held in pending_ until they are completed, cancelled or released,
 * and completions and sink events reach the application later through the message loop. Queued
 * work checks alive_ first, so it does nothing once the service is gone.
 */
#include "platform/testing/fake_web_service.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "hux/base64.h"
#include "hux/message_loop.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/timer.h"
#include "platform/testing/e2e_key_directory.h"
#include "qv_webservice/xms_requests.h"
#include "platform/testing/fake_meeting_item.h"

namespace hux_test {

namespace {

using QV_webservice::BaseRequest;
using Value = QV_webservice::Value;

// Quoted so that an empty text still shows in the log as a pair of quotes and a text "1" differs
// from the number 1.
std::string Arg(const Hux::CStringW& text) { return "\"" + Hux::Utf16ToUtf8(text.view()) + "\""; }
std::string Arg(const Hux::CStringA& text) { return "\"" + text.str() + "\""; }
template <typename T>
requires std::is_integral_v<T> std::string Arg(T value) { return std::to_string(value); }
// Logs only whether a pointer is set. An address would change from run to run and could not be
// compared in a test.
template <typename T>
std::string Arg(T* pointer) {
  return pointer ? "ptr" : "null";
}

// Joins from left to right, so Args(7, u"ab" as a CStringW) gives 7, "ab". Testing out for
// emptiness is enough to place the commas because every Arg overload returns at least one
// character.
template <typename... A>
std::string Args(const A&... args) {
  std::string out;
  ((out += (out.empty() ? "" : ", ") + Arg(args)), ...);
  return out;
}

Hux::CStringW Wide(const std::string& utf8) { return Hux::CStringW(Hux::Utf8ToUtf16(utf8)); }

}  // namespace

// ---- Further interfaces: each forwards to the stand-in with its own interface number. ----

class FakeWebService::Iface1Impl : public QV_webservice::IWebServiceIface1 {
 public:
  // The place numbers passed below are the keys tests use in SetAnswer, SetAnswerText, OnCall and
  // CallsTo. Changing one detaches the scripted rules from the method. The same holds for the
  // other interface classes.
  explicit Iface1Impl(FakeWebService* ws) : ws_(ws) {}
  MeetingItem* CreateMeetingItem(Value a, Value b) override {
    return ws_->Call(1, 0, Args(a, b)) ? ws_->NewMeetingItem(nullptr) : nullptr;
  }
  // Shares items_ with the meeting interface, so an item created through one of them can be
  // released through the other.
  void ReleaseMeetingItem(MeetingItem* item) override {
    ws_->Call(1, 1, Args(item));
    ws_->FreeMeetingItem(item);
  }
  MeetingItem* CopyMeetingItem(const MeetingItem* entry) override {
    // Call stands on the left so that a copy of a null entry is still logged and its hook still
    // runs before null is returned.
    return ws_->Call(1, 2, Args(entry)) && entry ? ws_->NewMeetingItem(entry) : nullptr;
  }
  QV_webservice::IWebLaunchHelper* CreateLaunchHelper() override;
  // Only logged: the helper is a single object owned by the service and handed out by each
  // CreateLaunchHelper, so it must not be deleted here.
  void ReleaseLaunchHelper(QV_webservice::IWebLaunchHelper* helper) override { ws_->Answer(1, 24, Args(helper)); }
  ConfLaunchParam* CreateConfLaunchParam() override {
    // The call is logged before the factory is checked. Without a factory from
    // SetConfLaunchParamFactory the result is null, whatever answer is scripted.
    if (!ws_->Answer(1, 25, "") || !ws_->create_param_) return nullptr;
    return ws_->create_param_();
  }
  void ReleaseConfLaunchParam(ConfLaunchParam* param) override {
    ws_->Answer(1, 26, Args(param));
    if (param && ws_->release_param_) ws_->release_param_(param);
  }
  int ResolveMeetingString(const Hux::CStringW& text, int64_t& number, int flag) override {
    int64_t answer = ws_->Answer(1, 29, Args(text, flag));
    int64_t parsed = 0;
    // With no scripted text the input itself is parsed, so "123456" sets number to 123456. If the
    // answer is 0 or the text is no number, number keeps its old value, while the return value is
    // still the scripted answer.
    if (answer && Hux::StringToInt64(ws_->AnswerText(1, 29, text), &parsed)) number = parsed;
    ws_->RunHook(1, 29);
    return static_cast<int>(answer);
  }

 private:
  FakeWebService* ws_;
};

class FakeWebService::MeetingImpl : public QV_webservice::IWebServiceMeetingAPI {
 public:
  explicit MeetingImpl(FakeWebService* ws) : ws_(ws) {}
  MeetingItem* CreateMeetingItem(const void* bytes, int length) override {
    if (!ws_->Call(kWsMeeting, 0, Args(length))) return nullptr;
    MeetingItem* item = ws_->NewMeetingItem(nullptr);
    // No bytes means a new item without loaded values, which is a success and not an error.
    if (!bytes || length <= 0 || !item) return item;
    std::string utf8(static_cast<const char*>(bytes), static_cast<size_t>(length));
    if (item->LoadFromText(Wide(utf8))) return item;
    // Goes through the service and not through delete, because the item may come from the test's
    // factory and then has to return to its release function.
    ws_->FreeMeetingItem(item);
    return nullptr;
  }
  void FreeMeetingItem(MeetingItem* item) override {
    ws_->Call(kWsMeeting, 1, Args(item));
    ws_->FreeMeetingItem(item);
  }
  MeetingItem* CopyMeetingItem(const MeetingItem* item) override {
    return ws_->Call(kWsMeeting, 2, Args(item)) && item ? ws_->NewMeetingItem(item) : nullptr;
  }
  int SerializeMeetingItem(const MeetingItem* item, char** bytes, int* length) override {
    const auto* fake = dynamic_cast<const FakeMeetingItem*>(item);
    // Call comes first so that an attempt with bad arguments is logged too. Items of another type
    // than FakeMeetingItem have no text form here and give 0.
    if (!ws_->Call(kWsMeeting, 3, Args(item)) || !fake || !bytes || !length) return 0;
    std::string text = fake->ToText();
    *bytes = static_cast<char*>(std::malloc(text.size() + 1));
    if (!*bytes) return 0;
    // Copies the terminator as well, though length leaves it out: a text of 10 bytes takes an 11
    // byte buffer and reports 10. The buffer comes from malloc and has to be released with
    // FreeBytes, which calls free.
    std::memcpy(*bytes, text.c_str(), text.size() + 1);
    *length = static_cast<int>(text.size());
    return 1;
  }
  void FreeBytes(char* bytes) override {
    ws_->Answer(kWsMeeting, 4, Args(bytes));
    std::free(bytes);
  }
  int ListMeetings(Hux::CTime start, Hux::CTime end, int value, Hux::CStringW& requestId) override {
    return Start(5, Args(start.GetTime(), end.GetTime(), value), requestId);
  }
  int RequestHistoryList(Hux::CStringW& requestId) override { return Start(6, "", requestId); }
  int RequestHistoryRecords(Hux::CStringW& requestId) override { return Start(7, "", requestId); }
  int RequestListWithPair(int64_t a, int64_t b, Hux::CStringW& requestId) override {
    return Start(8, Args(a, b), requestId);
  }
  int ScheduleMeeting(MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& b,
                      Hux::CStringW& requestId) override {
    return Start(9, Args(item, a, b), requestId);
  }
  int EditMeeting(int value, MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& b,
                  Hux::CStringW& requestId) override {
    return Start(10, Args(value, item, a, b), requestId);
  }
  int DeleteMeeting(int64_t meetingNumber, Hux::CStringW& requestId) override {
    return Start(11, Args(meetingNumber), requestId);
  }
  int RequestByNumber(int64_t meetingNumber, Hux::CStringW& requestId) override {
    return Start(12, Args(meetingNumber), requestId);
  }
  int RequestWithRecord(const QV_webservice::EditMeetingRecord& record, Hux::CStringW& requestId) override {
    return Start(13, Args(record.texts[0], record.texts[1]), requestId);
  }
  int RequestWithFourValues(int32_t a, int32_t b, int32_t c, int32_t d, Hux::CStringW& requestId) override {
    return Start(14, Args(a, b, c, d), requestId);
  }
  int RequestMeetingText(int64_t meetingNumber, const Hux::CStringW& text, const Hux::CStringW& password,
                         Hux::CStringW& requestId) override {
    return Start(15, Args(meetingNumber, text, password), requestId);
  }
  int DescribeMeeting(Hux::CStringW& out, const Hux::CStringW& meetingNumberText, Hux::CStringW& requestId) override {
    return Start(16, Args(out, meetingNumberText), requestId);
  }
  int GetWebToken(Hux::CStringW& token) override {
    return static_cast<int>(ws_->CallOut(kWsMeeting, 17, "", token));
  }

 private:
  // Common path of the request methods above. A nonzero answer writes a new id to requestId; the
  // result itself does not arrive by itself, the test sends it through Sink.
  int Start(int place, std::string args, Hux::CStringW& requestId) {
    return static_cast<int>(ws_->StartRequest(kWsMeeting, place, std::move(args), requestId));
  }
  FakeWebService* ws_;
};

// Three kinds of call meet here. Plain only answers, Out fills its text from SetAnswerText, and
// the methods that call StartRequest put a fresh request id into their last parameter. Scripting a
// text for one of the last kind has no effect.
class FakeWebService::Iface2Impl : public QV_webservice::IWebServiceIface2 {
 public:
  explicit Iface2Impl(FakeWebService* ws) : ws_(ws) {}
  Hux::CStringW GetLoginInfoText() override { return Text(2, ""); }
  Value Op3(Value a, Value b, Value c, Value d, const Hux::CStringW& text, Hux::CStringW& out) override {
    return Out(3, Args(a, b, c, d, text), out);
  }
  Value Op4(Value a, Value b, Value c, Hux::CStringW& out) override { return Out(4, Args(a, b, c), out); }
  Value Op5(Value a, Hux::CStringW& out) override { return Out(5, Args(a), out); }
  int RegisterWithEmail(Value kind, const Hux::CStringW& email, Value a, Value b, Value c, Value d,
                        Hux::CStringW& out) override {
    return static_cast<int>(Out(6, Args(kind, email, a, b, c, d), out));
  }
  int LoginWithEmail(const Hux::CStringW& email, const Hux::CStringW& password, const Hux::CStringW& t3,
                     const Hux::CStringW& t4, const Hux::CStringW& t5) override {
    return Plain(7, Args(email, password, t3, t4, t5));
  }
  int LoginWithEmailToken(const Hux::CStringW& token, const Hux::CStringW& t2, const Hux::CStringW& t3) override {
    return Plain(8, Args(token, t2, t3));
  }
  int LoginWithFacebookToken(const Hux::CStringW& token, const Hux::CStringW& t2, const Hux::CStringW& t3) override {
    return Plain(9, Args(token, t2, t3));
  }
  int LoginWithGoogleToken(const Hux::CStringW& accessToken, const Hux::CStringW& email, const Hux::CStringW& extra,
                           Hux::CStringW& out) override {
    // The out text becomes a request id here, unlike in RegisterWithEmail, where it is the
    // scripted text.
    return static_cast<int>(ws_->StartRequest(2, 10, Args(accessToken, email, extra), out));
  }
  int LoginWithSSOToken(const Hux::CStringW& token, const Hux::CStringW& t2) override {
    return Plain(11, Args(token, t2));
  }
  int Logout(const Hux::CStringW& t1, const Hux::CStringW& t2) override { return Plain(14, Args(t1, t2)); }
  Value Op16(Hux::CStringW& out) override { return Out(16, "", out); }
  int UploadProfilePicture(const Hux::CStringW& path, Hux::CStringW& requestId) override {
    return static_cast<int>(ws_->StartRequest(2, 17, Args(path), requestId));
  }
  int UpdateUserName(const Hux::CStringW& first, const Hux::CStringW& last, Hux::CStringW& requestId) override {
    return static_cast<int>(ws_->StartRequest(2, 18, Args(first, last), requestId));
  }
  int FetchProfile(const Hux::CStringW& userId) override { return Plain(20, Args(userId)); }
  Value Op23(Hux::CStringW& out) override { return Out(23, "", out); }
  Value Op24(Value a, Value b, Hux::CStringW& requestId) override {
    return ws_->StartRequest(2, 24, Args(a, b), requestId);
  }
  int RequestMessengerToken(const Hux::CStringW& xmppUserId, Hux::CStringW& requestId) override {
    return static_cast<int>(ws_->StartRequest(2, 25, Args(xmppUserId), requestId));
  }
  Value Op26(Value a, Value b) override { return Plain(26, Args(a, b)); }
  Value Op31(Value a, Value b) override { return Plain(31, Args(a, b)); }
  Value Op32(Value a, Value b) override { return Plain(32, Args(a, b)); }
  Value Op33(Value a, Value b, Value c) override { return Plain(33, Args(a, b, c)); }

 private:
  int Plain(int place, std::string args) { return static_cast<int>(ws_->Call(2, place, std::move(args))); }
  Value Out(int place, std::string args, Hux::CStringW& out) {
    return static_cast<Value>(ws_->CallOut(2, place, std::move(args), out));
  }
  Hux::CStringW Text(int place, std::string args) {
    ws_->Answer(2, place, std::move(args));
    // Taken before the hook runs, so a hook that changes the rules affects the next call and not
    // this one. The text is returned even when the answer is 0.
    Hux::CStringW text = ws_->AnswerText(2, place);
    ws_->RunHook(2, place);
    return text;
  }
  FakeWebService* ws_;
};

class FakeWebService::Iface3Impl : public QV_webservice::IWebServiceIface3 {
 public:
  explicit Iface3Impl(FakeWebService* ws) : ws_(ws) {}
  Value Op0(Value a, Value b, int flag, const Hux::CStringW& text) override { return Plain(0, Args(a, b, flag, text)); }
  Value VerifyMeeting(const Hux::CStringW& text, const Hux::CStringW& number, Hux::CStringW& requestId) override {
    return ws_->StartRequest(3, 7, Args(text, number), requestId);
  }
  Value Op9(Value a, const Hux::CStringW& text) override { return Plain(9, Args(a, text)); }
  Value Op13(Value a, Value b, const Hux::CStringW& text) override { return Plain(13, Args(a, b, text)); }
  Value RequestPreScheduledConfs(Value b, Value a) override { return Plain(14, Args(b, a)); }

 private:
  Value Plain(int place, std::string args) { return static_cast<Value>(ws_->Call(3, place, std::move(args))); }
  FakeWebService* ws_;
};

class FakeWebService::Iface4Impl : public QV_webservice::IWebServiceIface4 {
 public:
  explicit Iface4Impl(FakeWebService* ws) : ws_(ws) {}
  void SetBrowserText(const Hux::CStringW& text) override { Plain(0, Args(text)); }
  Hux::CStringW GetText1() override {
    ws_->Answer(4, 1, "");
    Hux::CStringW text = ws_->AnswerText(4, 1);
    ws_->RunHook(4, 1);
    return text;
  }
  int QueryEntries(Value a, std::vector<QV_webservice::WebServiceEntry>* entries) override {
    int64_t answer = ws_->Answer(4, 2, Args(a, entries));
    // Replaces the caller's list before the hook runs, so the hook can already look at it. An
    // answer of 0 leaves the list as it was.
    if (answer && entries) *entries = ws_->entries_;
    ws_->RunHook(4, 2);
    return static_cast<int>(answer);
  }
  Value Op3(Value a, Value b, Value c, Value d, Value e, Value f) override { return Plain(3, Args(a, b, c, d, e, f)); }
  Value Op4(Value a, Value b, Value c, Value d, Value e) override { return Plain(4, Args(a, b, c, d, e)); }
  int SubmitProxyAuth(int proxyType, const Hux::CStringW& server, int port, const Hux::CStringW& user,
                      const Hux::CStringW& password, int flag) override {
    return static_cast<int>(Plain(5, Args(proxyType, server, port, user, password, flag)));
  }
  Value Op6(Value a, Value b, Value c, Value d, Value e) override { return Plain(6, Args(a, b, c, d, e)); }
  void SetTrustedHosts(const std::vector<Hux::CStringA>& hosts) override {
    std::string args;
    // Two hosts are logged as ["a", "b"] and an empty list as [], so a test can tell clearing the
    // hosts from not making the call.
    for (const auto& host : hosts) args += (args.empty() ? "" : ", ") + Arg(host);
    Plain(7, "[" + args + "]");
  }
  Value Op8(uint8_t* scratch) override { return Plain(8, Args(scratch)); }
  void ReleaseAll() override { Plain(9, ""); }

 private:
  Value Plain(int place, std::string args) { return static_cast<Value>(ws_->Call(4, place, std::move(args))); }
  FakeWebService* ws_;
};

// Adds no logging or answers. It exists so that Iface5() returns an object and not null, and
// Iface7Impl does the same for Iface7().
class FakeWebService::Iface5Impl : public QV_webservice::IWebServiceIface5 {};
class FakeWebService::Iface7Impl : public QV_webservice::IWebServiceIface7 {};

class FakeWebService::Iface6Impl : public QV_webservice::IWebServiceIface6 {
 public:
  explicit Iface6Impl(FakeWebService* ws) : ws_(ws) {}
  Value UploadLog(const Hux::CStringW& line, Hux::CStringW& requestId, int flag, Value value) override {
    return ws_->StartRequest(6, 2, Args(line, flag, value), requestId);
  }
  Value UploadMemoryLogs(std::vector<Hux::CStringW>* requestIds) override {
    Hux::CStringW id;
    int64_t answer = ws_->StartRequest(6, 3, Args(requestIds), id);
    if (answer && requestIds) {
      // StartRequest has already run the hook by now, so a hook on this place sees the list
      // without the new ids. With memory_log_uploads_ at 3 the list grows by three ids; at 0 or 1
      // it grows by one.
      requestIds->push_back(id);
      // Each further log gets a request of its own.
      for (int i = 1; i < ws_->memory_log_uploads_; ++i) requestIds->push_back(Wide(ws_->NextRequestId()));
    }
    return static_cast<Value>(answer);
  }
  Value Op5(Value a, Value b, Value c, Value d, const std::vector<Hux::CStringW>* list, Value e) override {
    return static_cast<Value>(ws_->Call(6, 5, Args(a, b, c, d, list, e)));
  }

 private:
  FakeWebService* ws_;
};

class FakeWebService::Iface8Impl : public QV_webservice::IWebServiceIface8 {
 public:
  explicit Iface8Impl(FakeWebService* ws) : ws_(ws) {}
  Value Op0(Value a, Value b) override { return Plain(0, Args(a, b)); }
  Value Op1() override { return Plain(1, ""); }
  // The record is only logged as set or null. Nothing is written into it.
  Value FillInvitation(void* record, const Hux::CStringW& text) override { return Plain(2, Args(record, text)); }
  Value GetLocalShareOption(Value a, Value b) override { return Plain(4, Args(a, b)); }
  Value SubmitProfileChange(const void* record, Hux::CStringW& out) override {
    return static_cast<Value>(ws_->CallOut(8, 7, Args(record), out));
  }

 private:
  Value Plain(int place, std::string args) { return static_cast<Value>(ws_->Call(8, place, std::move(args))); }
  FakeWebService* ws_;
};

// Forwards without logging, since SubmitRequest and CancelRequest of the service write the log
// entries themselves and also keep the pending requests.
class FakeWebService::Iface9Impl : public QV_webservice::IWebServiceIface9 {
 public:
  explicit Iface9Impl(FakeWebService* ws) : ws_(ws) {}
  int SubmitRequest(BaseRequest* request) override { return ws_->SubmitRequest(request); }
  BaseRequest* CancelRequest(const Hux::CStringW& requestId, int flag) override {
    return ws_->CancelRequest(requestId, flag);
  }

 private:
  FakeWebService* ws_;
};

class FakeWebService::PartnerUserImpl : public QV_webservice::IPartnerUserAPI {
 public:
  explicit PartnerUserImpl(FakeWebService* ws) : ws_(ws) {}
  Value Op0(Value a, Value b) override { return Plain(0, Args(a, b)); }
  Value Op1(Value a, Value b, Value c, Value d, Value e, Value f) override {
    return Plain(1, Args(a, b, c, d, e, f));
  }
  Value Op2(Value a, Value b) override { return Plain(2, Args(a, b)); }

 private:
  Value Plain(int place, std::string args) {
    return static_cast<Value>(ws_->Call(kWsPartnerUserAPI, place, std::move(args)));
  }
  FakeWebService* ws_;
};

class FakeWebService::PartnerImpl : public QV_webservice::IWebServicePartnerIface {
 public:
  explicit PartnerImpl(FakeWebService* ws) : ws_(ws) {}
  void SetPartnerSink(QV_webservice::IKeluVAZWebAPISink* sink) override {
    // Stored before the call is logged, so a hook on place 0 can already deliver to the new sink.
    ws_->partner_sink_ = sink;
    ws_->Call(kWsPartner, 0, Args(sink));
  }
  QV_webservice::IPartnerUserAPI* GetPartnerUserAPI() override {
    int64_t answer = ws_->Answer(kWsPartner, 2, "");
    ws_->RunHook(kWsPartner, 2);
    return answer ? ws_->partner_user_.get() : nullptr;
  }
  int RequestPartnerList(const Hux::CStringW& kind, const Hux::CStringW& text, Hux::CStringW& requestId) override {
    return static_cast<int>(ws_->StartRequest(kWsPartner, 3, Args(kind, text), requestId));
  }
  int LoginWithPartnerRecord(const QV_webservice::PartnerLoginRecord& record) override {
    // Logged as loginType, text, {key: value, ...}, text2. A record without values shows {}, which
    // keeps text2 recognisable as the last part.
    std::string args = Args(record.loginType, record.text) + ", {";
    bool first = true;
    for (const auto& [key, value] : record.values) {
      args += (first ? "" : ", ") + Arg(key) + ": " + Arg(value);
      first = false;
    }
    args += "}, " + Arg(record.text2);
    return static_cast<int>(ws_->Call(kWsPartner, 7, std::move(args)));
  }
  int GetPartnerErrorText(const LoginResult* result, Hux::CStringW& text, int flag) override {
    // The out text is left out of the logged arguments. It keeps the caller's content unless a
    // text is scripted for place 8.
    return static_cast<int>(ws_->CallOut(kWsPartner, 8, Args(result, flag), text));
  }

 private:
  FakeWebService* ws_;
};

// Only logs and answers. The policy values passed in are not stored, so a test reads them back
// from the call log.
class FakeWebService::CallInterfaceImpl : public QV_webservice::IWebServiceCallInterface {
 public:
  explicit CallInterfaceImpl(FakeWebService* ws) : ws_(ws) {}
  int Call0(int32_t value, const Hux::CStringW& text, int32_t a, int32_t b, int32_t c) override {
    return static_cast<int>(ws_->Call(kWsCallInterface, 0, Args(value, text, a, b, c)));
  }
  int Call1(int32_t value, const Hux::CStringW& text, int32_t a, int32_t b, int32_t c) override {
    return static_cast<int>(ws_->Call(kWsCallInterface, 1, Args(value, text, a, b, c)));
  }
  int Call2(int32_t value, const Hux::CStringW& text, int32_t a, int32_t b, int32_t c) override {
    return static_cast<int>(ws_->Call(kWsCallInterface, 2, Args(value, text, a, b, c)));
  }
  int SetE2EPolicyPresent(int32_t present) override {
    return static_cast<int>(ws_->Call(kWsCallInterface, 3, Args(present)));
  }
  int SetSessionPolicyAllowed(int32_t allowed) override {
    return static_cast<int>(ws_->Call(kWsCallInterface, 4, Args(allowed)));
  }

 private:
  FakeWebService* ws_;
};

QV_webservice::IWebServiceCallInterface* FakeWebService::GetCallInterface() {
  // The answer is fixed before the hook runs, so a hook that scripts a new one affects the next
  // call only.
  const int64_t answer = Answer(kWsMain, 66, "");
  RunHook(kWsMain, 66);
  if (!answer) return nullptr;
  // Made on the first successful call, unlike the other interface objects, which the constructor
  // creates. It is then kept, so later callers get the same pointer.
  if (!call_interface_) call_interface_ = std::make_shared<CallInterfaceImpl>(this);
  return call_interface_.get();
}

int FakeWebService::PassTwoValues(const Hux::CStringW& text, int32_t value) {
  return static_cast<int>(Call(kWsMain, 65, Args(text, value)));
}

int FakeWebService::ResolveContact(const Hux::CStringW& email, Hux::CStringW& requestId) {
  return static_cast<int>(StartRequest(kWsMain, 67, Args(email), requestId));
}

int FakeWebService::RegisterPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& countryCode,
                                        const Hux::CStringW& text, Hux::CStringW& requestId) {
  return static_cast<int>(StartRequest(kWsMain, 68, Args(number, countryCode, text), requestId));
}

int FakeWebService::RemovePhoneRegistration(int64_t a, int64_t b, Hux::CStringW& requestId) {
  return static_cast<int>(StartRequest(kWsMain, 69, Args(a, b), requestId));
}

int FakeWebService::VerifyPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& code, int64_t value,
                                      Hux::CStringW& requestId) {
  return static_cast<int>(StartRequest(kWsMain, 70, Args(number, code, value), requestId));
}

int FakeWebService::MatchContacts(const std::vector<AddressBookEntry>& entries, const Hux::CStringW& pendingNumber,
                                  const Hux::CStringW& registeredNumber, Hux::CStringW& requestId) {
  std::string items;
  for (const AddressBookEntry& e : entries) {
    // Entries are logged as name:phone without quotes and separated by spaces, so two of them give
    // [a:1 b:2] in front of the two quoted numbers.
    items += (items.empty() ? "" : " ") + Hux::Utf16ToUtf8(e.name.view()) + ":" + Hux::Utf16ToUtf8(e.phone.view());
  }
  return static_cast<int>(
      StartRequest(kWsMain, 71, "[" + items + "], " + Args(pendingNumber, registeredNumber), requestId));
}

int FakeWebService::PassListValues(const Hux::CStringW& text, const std::vector<Hux::CStringW>& list, int32_t value) {
  std::string items;
  for (const Hux::CStringW& item : list) items += (items.empty() ? "" : " ") + Hux::Utf16ToUtf8(item.view());
  // The list stands between text and value, for example "t", [x y], 5. An empty list is logged as
  // [].
  return static_cast<int>(Call(kWsMain, 64, Args(text) + ", [" + items + "], " + Args(value)));
}

class FakeWebService::GoogleImpl : public QV_webservice::IKeluGoogleAPI {
 public:
  explicit GoogleImpl(FakeWebService* ws) : ws_(ws) {}
  int RefreshToken(const Hux::CStringW& refreshToken, const Hux::CStringW& clientId, const Hux::CStringW& clientSecret,
                   const Hux::CStringW& grantType, Hux::CStringW& requestId) override {
    return static_cast<int>(
        ws_->StartRequest(kWsGoogleAPI, 0, Args(refreshToken, clientId, clientSecret, grantType), requestId));
  }
  int ExchangeAuthCode(const Hux::CStringW& code, const Hux::CStringW& clientId, const Hux::CStringW& clientSecret,
                       const Hux::CStringW& redirect, const Hux::CStringW& grantType,
                       Hux::CStringW& requestId) override {
    return static_cast<int>(
        ws_->StartRequest(kWsGoogleAPI, 1, Args(code, clientId, clientSecret, redirect, grantType), requestId));
  }
  Value CalendarOp3(const Hux::CStringW& account, Value a, Hux::CStringW& out) override {
    return Out(3, Args(account, a), out);
  }
  Value CalendarOp4(const Hux::CStringW& account, const Hux::CStringW& text, Hux::CStringW& out) override {
    return Out(4, Args(account, text), out);
  }
  Value CalendarOp5(const Hux::CStringW& account, Value a, Value b, Value c, Value d, Value e, Value f,
                    Hux::CStringW& out) override {
    return Out(5, Args(account, a, b, c, d, e, f), out);
  }
  Value CalendarOp6(const Hux::CStringW& account, Value a, Value b, Value c, Value d, Value e, Value f, Value g,
                    Hux::CStringW& out) override {
    return Out(6, Args(account, a, b, c, d, e, f, g), out);
  }
  Value CalendarOp7(const Hux::CStringW& account, Value a, Value b, Hux::CStringW& out) override {
    return Out(7, Args(account, a, b), out);
  }

 private:
  // Named like the helper in Iface2Impl but works differently: it starts a request, so out
  // receives a new request id and a text scripted with SetAnswerText is not used. A test sends the
  // calendar result separately under that id.
  Value Out(int place, std::string args, Hux::CStringW& out) {
    return static_cast<Value>(ws_->StartRequest(kWsGoogleAPI, place, std::move(args), out));
  }
  FakeWebService* ws_;
};

// One object serves all callers of CreateLaunchHelper. The values given to its setters are logged
// and not kept, so BuildJoinUrl and BuildShareUrl return only what the test scripted.
class FakeWebService::LaunchHelperImpl : public QV_webservice::IWebLaunchHelper {
 public:
  explicit LaunchHelperImpl(FakeWebService* ws) : ws_(ws) {}
  int CheckLaunchText(const Hux::CStringW& text, Hux::CStringW& out) override {
    return static_cast<int>(ws_->CallOut(kWsLaunchHelper, 1, Args(text), out));
  }
  int BuildJoinUrl(int64_t meetingNumber, const Hux::CStringW& text, Hux::CStringW& url, int flag) override {
    return static_cast<int>(ws_->CallOut(kWsLaunchHelper, 2, Args(meetingNumber, text, flag), url));
  }
  int BuildShareUrl(Hux::CStringW& url) override {
    return static_cast<int>(ws_->CallOut(kWsLaunchHelper, 3, "", url));
  }
  void SetOwnJid(const Hux::CStringW& jid) override { ws_->Call(kWsLaunchHelper, 5, Args(jid)); }
  void SetPeerJid(const Hux::CStringW& jid) override { ws_->Call(kWsLaunchHelper, 6, Args(jid)); }
  void SetMeetingId(const Hux::CStringW& meetingId) override { ws_->Call(kWsLaunchHelper, 8, Args(meetingId)); }
  void SetLinkKind(int kind) override { ws_->Call(kWsLaunchHelper, 11, Args(kind)); }
  int GetLaunchFlag(Hux::CStringW& text, int& flag) override {
    int64_t answer = ws_->Answer(kWsLaunchHelper, 4, "");
    text = ws_->AnswerText(kWsLaunchHelper, 4, text);
    // The flag and the return value are the same scripted answer, so without a rule both are 1.
    // The text keeps what the caller passed in unless one is scripted.
    flag = static_cast<int>(answer);
    ws_->RunHook(kWsLaunchHelper, 4);
    return static_cast<int>(answer);
  }

 private:
  FakeWebService* ws_;
};

// Place 23 decides whether a helper is handed out: an answer of 0 gives null, which lets a test
// play a failed creation.
QV_webservice::IWebLaunchHelper* FakeWebService::Iface1Impl::CreateLaunchHelper() {
  int64_t answer = ws_->Answer(1, 23, "");
  ws_->RunHook(1, 23);
  return answer ? ws_->launch_helper_.get() : nullptr;
}

// ---- The stand-in itself. ----

// Fires once after its delay on the main loop and runs the task. The stand-in owns the pending ones,
// so none outlives it.
class FakeWebService::DelayedDelivery : public Hux::CTimerProc {
 public:
  DelayedDelivery(FakeWebService* owner, std::function<void()> task) : owner_(owner), task_(std::move(task)) {}
  // Returns false when no timer could be set. The object is then in nobody's list and the caller
  // has to delete it.
  bool Arm(unsigned int delayMs) {
    id_ = Hux::CMessageLoop::Main()->SetTimer(delayMs, this);
    return id_ != 0;
  }
  void Disarm() { Hux::CMessageLoop::Main()->KillTimer(id_); }
  void OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t) override {
    // The order matters. The timer is stopped so it cannot fire again, and the entry leaves
    // delayed_ so the service's destructor does not delete the object a second time. The task is
    // moved to a local because delete this would destroy it, and it runs last because it may
    // destroy the service itself.
    Disarm();
    owner_->delayed_.erase(this);
    auto task = std::move(task_);
    delete this;
    task();
  }

 private:
  FakeWebService* owner_;
  std::function<void()> task_;
  uintptr_t id_ = 0;
};

// alive_ points to this object and is the only strong reference kept. Queued tasks hold weak
// copies and find out through them whether the service still exists.
FakeWebService::FakeWebService()
    : alive_(std::make_shared<FakeWebService*>(this)),
      iface1_(std::make_unique<Iface1Impl>(this)),
      iface2_(std::make_unique<Iface2Impl>(this)),
      iface3_(std::make_unique<Iface3Impl>(this)),
      iface4_(std::make_unique<Iface4Impl>(this)),
      iface5_(std::make_unique<Iface5Impl>()),
      iface6_(std::make_unique<Iface6Impl>(this)),
      iface7_(std::make_unique<Iface7Impl>()),
      iface8_(std::make_unique<Iface8Impl>(this)),
      iface9_(std::make_unique<Iface9Impl>(this)),
      partner_(std::make_unique<PartnerImpl>(this)),
      google_(std::make_unique<GoogleImpl>(this)),
      launch_helper_(std::make_unique<LaunchHelperImpl>(this)),
      partner_user_(std::make_unique<PartnerUserImpl>(this)),
      meeting_(std::make_unique<MeetingImpl>(this)) {}

FakeWebService::~FakeWebService() {
  // Comes first so that tasks already posted to the loop find nothing to lock and do nothing.
  // Those tasks are not in delayed_ and could not be called back.
  alive_.reset();
  ReleaseRequests();
  // The cast holds because NewMeetingItem puts only its own FakeMeetingItem objects into this set.
  // Items from the test's factory are not in it and stay with the test.
  for (MeetingItem* item : items_) delete static_cast<FakeMeetingItem*>(item);
  for (DelayedDelivery* delivery : delayed_) {
    // Stopped before deletion, otherwise the main loop would call a timer object that no longer
    // exists.
    delivery->Disarm();
    delete delivery;
  }
}

// Returns copies in the order the calls were made, so the result stays as it is while further
// calls are logged.
std::vector<WsCall> FakeWebService::CallsTo(int iface, int place) const {
  std::vector<WsCall> out;
  for (const auto& call : calls_)
    if (call.iface == iface && call.place == place) out.push_back(call);
  return out;
}

int FakeWebService::CountCalls(int iface, int place) const { return static_cast<int>(CallsTo(iface, place).size()); }

void FakeWebService::SetAnswer(int iface, int place, int64_t answer) {
  Rule& rule = rules_[{iface, place}];
  // Needed to tell a scripted 0 from no script at all, which answers 1. The text and the hook
  // already set for the same place stay in force.
  rule.has_answer = true;
  rule.answer = answer;
}

void FakeWebService::SetAnswerText(int iface, int place, const Hux::CStringW& text) {
  Rule& rule = rules_[{iface, place}];
  // Lets a test script an empty text. Without this mark an empty text would look like no rule and
  // the caller's own text would stay.
  rule.has_text = true;
  rule.text = text;
}

void FakeWebService::OnCall(int iface, int place, std::function<void(const WsCall&)> hook) {
  // One hook per place: a later one replaces the earlier. The scripted answer and text are not
  // touched.
  rules_[{iface, place}].hook = std::move(hook);
}

// Removes answers, texts and hooks together. The call log, the pending requests and the sinks
// remain.
void FakeWebService::ClearRules() { rules_.clear(); }

void FakeWebService::SetMeetingItemFactory(std::function<MeetingItem*()> create,
                                           std::function<void(MeetingItem*)> release) {
  // Items made by create are not added to items_, so release is the only way the service gives
  // them back. Set both together.
  create_item_ = std::move(create);
  release_item_ = std::move(release);
}

MeetingItem* FakeWebService::NewMeetingItem(const MeetingItem* from) {
  // Null when from is null or is not a FakeMeetingItem. In both cases the code below treats the
  // item as a new one and copies no values.
  const auto* source = dynamic_cast<const FakeMeetingItem*>(from);
  if (create_item_) {
    // A copy made through the test's factory still carries the entry's values.
    MeetingItem* made = create_item_();
    if (auto* fake = dynamic_cast<FakeMeetingItem*>(made); fake && source) *fake = *source;
    return made;
  }
  auto* item = new FakeMeetingItem;
  if (source) {
    *item = *source;
  } else if (!call_out_primary_.empty()) {
    // Only a new item gets the configured servers, since a copy already carries the values of its
    // source. For one server with name n and address a, kCallOutPrimary holds n, a and
    // kCallOutList holds just a. Items from the test's factory return earlier and do not get them.
    std::vector<Hux::CStringW> shown;
    for (const CallOutServerText& server : call_out_primary_) shown.push_back(server.address);
    item->SetServers(FakeMeetingItem::kCallOutPrimary, call_out_primary_).Set(FakeMeetingItem::kCallOutList, shown);
  }
  items_.insert(item);
  return item;
}

// Only what this stand-in handed out is freed; anything else is left alone.
void FakeWebService::FreeMeetingItem(MeetingItem* item) {
  if (!item) return;
  // erase reports whether the pointer was in the set, so the item is removed and recognised in one
  // step. A pointer that was not in the set goes to the test's release function if one is set.
  if (items_.erase(item)) {
    delete static_cast<FakeMeetingItem*>(item);
  } else if (release_item_) {
    release_item_(item);
  }
}

void FakeWebService::SetConfLaunchParamFactory(std::function<ConfLaunchParam*()> create,
                                               std::function<void(ConfLaunchParam*)> release) {
  create_param_ = std::move(create);
  release_param_ = std::move(release);
}

void FakeWebService::SetLaunchParser(std::function<void(const Hux::CStringW&, LaunchParameters*)> parser) {
  launch_parser_ = std::move(parser);
}

// First step of nearly every call: it logs, then looks up the answer, and does not run the hook.
// Methods that must fill an output in between call this and RunHook themselves. The default of 1
// means a test scripts only the calls that should fail or return a special value.
int64_t FakeWebService::Answer(int iface, int place, std::string args) {
  calls_.push_back(WsCall{iface, place, std::move(args)});
  auto it = rules_.find({iface, place});
  return (it != rules_.end() && it->second.has_answer) ? it->second.answer : 1;
}

// Does not log, so it can follow Answer within the same call. The fallback is what the caller gets
// when no text is scripted, usually its own input or an empty text.
Hux::CStringW FakeWebService::AnswerText(int iface, int place, const Hux::CStringW& fallback) const {
  auto it = rules_.find({iface, place});
  return (it != rules_.end() && it->second.has_text) ? it->second.text : fallback;
}

void FakeWebService::RunHook(int iface, int place) {
  auto it = rules_.find({iface, place});
  if (it == rules_.end() || !it->second.hook || calls_.empty()) return;
  auto hook = it->second.hook;  // a hook may change the rules
  // Passes the newest log entry, which is the current call only if nothing else was logged since
  // its Answer. Keep other logged calls out of that gap.
  hook(calls_.back());
}

// For calls without output values. The answer is read before the hook, so the hook cannot change
// the result of the call it is watching.
int64_t FakeWebService::Call(int iface, int place, std::string args) {
  int64_t answer = Answer(iface, place, std::move(args));
  RunHook(iface, place);
  return answer;
}

int64_t FakeWebService::CallOut(int iface, int place, std::string args, Hux::CStringW& out) {
  int64_t answer = Answer(iface, place, std::move(args));
  // Written whatever the answer is, and before the hook runs. Without a scripted text out keeps
  // the value the caller passed in.
  out = AnswerText(iface, place, out);
  RunHook(iface, place);
  return answer;
}

std::string FakeWebService::NextRequestId() {
  // The counter only goes up here, so ids do not repeat among requests, downloads and log uploads.
  // The newest id is also kept in last_request_id_.
  last_request_id_ = "req-" + std::to_string(next_request_++);
  return last_request_id_;
}

// Creates an id but no entry in pending_, so Complete returns false for it and the test reports
// the result through Sink. With an answer of 0 requestId stays unchanged and no id is used up.
int64_t FakeWebService::StartRequest(int iface, int place, std::string args, Hux::CStringW& requestId) {
  int64_t answer = Answer(iface, place, std::move(args));
  if (answer) requestId = Wide(NextRequestId());
  RunHook(iface, place);
  return answer;
}

int FakeWebService::SubmitRequest(BaseRequest* request) {
  std::string args = request ? Args(request->typeCode, request->secondValue) : "null";
  int64_t answer = Answer(9, 0, std::move(args));
  // A null request is logged but fails even when success is scripted, as there is nothing to
  // store.
  if (!request) answer = 0;
  if (answer) {
    std::string id = NextRequestId();
    request->requestId = Wide(id);
    // From here on the service owns the request, until it is completed, cancelled or released. A
    // rejected request is not stored and stays with the caller.
    pending_[id] = Pending{request, false};
    // The three automatic answers are tried in this order and the first one wins, because Complete
    // refuses a request that is already completing. A type handled by the directory therefore
    // never reaches a function in answerers_.
    if (e2e_directory_ && E2EKeyDirectory::Handles(request->typeCode)) {
      // Copied so that the later task uses the directory that was set at submission, even if
      // another one is set meanwhile. That directory has to live until the task has run.
      E2EKeyDirectory* directory = e2e_directory_;
      Complete(id, [directory](BaseRequest* r) { directory->Answer(r); });
    }
    if (answer_message_queries_ && request->typeCode == QV_webservice::kRequestQueryMessages) {
      // Capturing this is fine because the function is called from RunCompletion, which runs only
      // after alive_ could be locked.
      Complete(id, [this](BaseRequest* r) {
        auto* query = static_cast<QV_webservice::XMS_QueryMessages*>(r);
        query->resultCode = 0;
        auto found = stored_messages_.find(query->session);
        // A session without stored messages still succeeds with resultCode 0 and gets no entry in
        // reply.
        if (found != stored_messages_.end()) query->reply[found->first] = found->second;
      });
    }
    auto answerer = answerers_.find(request->typeCode);
    if (answerer != answerers_.end()) Complete(id, answerer->second);
  }
  // Runs after the request is stored, so a hook can find it with PendingRequest and complete it.
  // If an automatic answer was already chosen, the hook's own Complete returns false.
  RunHook(9, 0);
  return answer ? 1 : 0;
}

// Gives the request back to the caller, who owns it again. The result is null for an unknown id
// and for a request already completed. The scripted answer has no influence here; the call is only
// logged.
BaseRequest* FakeWebService::CancelRequest(const Hux::CStringW& requestId, int flag) {
  Answer(9, 1, Args(requestId, flag));
  auto it = pending_.find(Hux::Utf16ToUtf8(requestId.view()));
  BaseRequest* request = nullptr;
  if (it != pending_.end()) {
    request = it->second.request;
    pending_.erase(it);
  }
  RunHook(9, 1);
  return request;
}

void FakeWebService::ReleaseRequests() {
  // Accepted requests belong to the module until handed back.
  for (auto& [id, pending] : pending_) delete pending.request;
  pending_.clear();
}

std::vector<std::string> FakeWebService::PendingRequestIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, pending] : pending_) ids.push_back(id);
  return ids;
}

// The service still owns the returned request, so the pointer is good only until that request is
// completed, cancelled or released.
BaseRequest* FakeWebService::PendingRequest(const std::string& id) const {
  auto it = pending_.find(id);
  return it == pending_.end() ? nullptr : it->second.request;
}

bool FakeWebService::Complete(const std::string& id, FillFn fill, int delayMs) {
  auto it = pending_.find(id);
  // False for an unknown id and for a second completion of the same request, so a request is
  // reported as done at most once.
  if (it == pending_.end() || it->second.completing) return false;
  // Only marked, not removed: until the task runs the request can still be cancelled or looked up.
  it->second.completing = true;
  std::weak_ptr<FakeWebService*> alive = alive_;
  Deliver(
      [alive, id, fill = std::move(fill)] {
        if (auto self = alive.lock()) (*self)->RunCompletion(id, fill);
      },
      delayMs);
  return true;
}

void FakeWebService::RunCompletion(const std::string& id, const FillFn& fill) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // cancelled meanwhile
  BaseRequest* request = it->second.request;
  // Removed before any outside code runs, so a fill function or callback that cancels, releases or
  // destroys the service cannot reach this request a second time.
  pending_.erase(it);
  if (fill) fill(request);
  // A request whose answer is dropped has no owner left to delete it: the module does.
  bool dropped = request->IsFlagSet();
  // The flag was read beforehand because the receiver may delete the request during this call.
  // After it only locals are used, so the callback may also destroy the service.
  request->OnRequestDone();
  if (dropped) delete request;
}

// Looks up the sink when the task runs, not when it is queued. An event queued before SetSink
// reaches the new sink, and one queued before Stop is dropped unless a sink is set again first.
void FakeWebService::Sink(SinkFn deliver, int delayMs) {
  std::weak_ptr<FakeWebService*> alive = alive_;
  Deliver(
      [alive, deliver = std::move(deliver)] {
        auto self = alive.lock();
        if (!self) return;
        FakeWebService* ws = *self;
        if (ws->sink_ && !ws->stopped_ && deliver) deliver(ws->sink_);
      },
      delayMs);
}

void FakeWebService::Deliver(std::function<void()> task, int delayMs) {
  if (delayMs <= 0) {
    // Posted tasks are not recorded and cannot be withdrawn, which is why Complete and Sink give
    // them a weak pointer to check.
    Hux::PostTask(std::move(task));
    return;
  }
  auto* delivery = new DelayedDelivery(this, std::move(task));
  if (delivery->Arm(static_cast<unsigned int>(delayMs))) {
    // Recorded only once the timer is running. From then on either OnTimer or the destructor
    // deletes the object, never both, since OnTimer removes it from the set first.
    delayed_.insert(delivery);
  } else {
    delete delivery;  // no main loop to wait on
  }
}

// ---- Main interface. ----

int FakeWebService::ParseLaunchText(const Hux::CStringW& text, LaunchParameters* out) {
  int64_t answer = Answer(0, 0, Args(text));
  // Runs between logging and hook, so the hook sees the parsed result. An answer of 0 skips the
  // parser and leaves out unchanged.
  if (answer && out && launch_parser_) launch_parser_(text, out);
  RunHook(0, 0);
  return static_cast<int>(answer);
}

int FakeWebService::Base64Encode(const void* data, int length, char** buffer, int* bufferLength) {
  // Logs the call and ignores the scripted answer: this method does real work and returns whether
  // that succeeded.
  Answer(0, 1, Args(length));
  int ok = 0;
  // A null data pointer is accepted only together with length 0. On failure buffer and
  // bufferLength are left as they were.
  if (buffer && bufferLength && length >= 0 && (data || length == 0)) {
    std::string text = Hux::EncodeBase64(static_cast<const uint8_t*>(data), static_cast<size_t>(length));
    *buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (*buffer) {
      // The terminator is copied but not counted: 3 input bytes give 4 characters in a 5 byte
      // buffer, and bufferLength is 4. The buffer comes from malloc, so it has to go back through
      // FreeBuffer.
      std::memcpy(*buffer, text.c_str(), text.size() + 1);
      *bufferLength = static_cast<int>(text.size());
      ok = 1;
    }
  }
  RunHook(0, 1);
  return ok;
}

int FakeWebService::Base64Decode(const char* text, int length, char** buffer, int* bufferLength) {
  Answer(0, 2, Args(length));
  int ok = 0;
  std::string bytes;
  // An empty literal replaces a null text, because a string_view needs a usable pointer to build
  // on. Input that does not decode gives 0, whatever answer is scripted.
  if (buffer && bufferLength && length >= 0 && (text || length == 0) &&
      Hux::DecodeBase64(std::string_view(text ? text : "", static_cast<size_t>(length)), &bytes)) {
    // Terminated, so the buffer also reads as text.
    *buffer = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (*buffer) {
      std::memcpy(*buffer, bytes.data(), bytes.size());
      (*buffer)[bytes.size()] = '\0';
      *bufferLength = static_cast<int>(bytes.size());
      ok = 1;
    }
  }
  RunHook(0, 2);
  return ok;
}

void FakeWebService::FreeBuffer(void* buffer) {
  Answer(0, 3, Args(buffer));
  // Matches the malloc in Base64Encode and Base64Decode. A null buffer is allowed, since free
  // ignores it.
  std::free(buffer);
  RunHook(0, 3);
}

int FakeWebService::TransformLinkText(const Hux::CStringA& in, Hux::CStringA& out) {
  int64_t answer = Answer(0, 4, Args(in));
  // Without a scripted text the input comes back as the output. The two conversions are there
  // because rules store wide text while this method works with narrow text.
  out = Hux::ToUtf8(AnswerText(0, 4, Hux::FromUtf8(in)));
  RunHook(0, 4);
  return static_cast<int>(answer);
}

int FakeWebService::DecodeLaunchText(const Hux::CStringA& in, Hux::CStringA& out, int flag) {
  int64_t answer = Answer(0, 5, Args(in, flag));
  // By default the input is URL-decoded, so a%20b gives "a b". A scripted text is returned as it
  // stands and is not decoded.
  out = Hux::ToUtf8(AnswerText(0, 5, Wide(Hux::UrlDecode(in.view()))));
  RunHook(0, 5);
  return static_cast<int>(answer);
}

int FakeWebService::ConfirmVTLSCertificate(const void* record, int accept, int permanent) {
  return static_cast<int>(Call(0, 11, Args(record, accept, permanent)));
}

void FakeWebService::SetAppInstance(QV_webservice::IKeluAppInstance* app) {
  // Kept without taking ownership and stored before the hook can run. The sink setters below
  // follow the same order.
  app_instance_ = app;
  Call(0, 12, Args(app));
}

Value FakeWebService::Op13(Value a, Value b) { return static_cast<Value>(Call(0, 13, Args(a, b))); }

Hux::CStringW FakeWebService::GetWebDomain() {
  Hux::CStringW domain;
  // The domain is empty until a test scripts a text for place 14. The numeric answer is dropped,
  // so scripting 0 there does not change the result.
  CallOut(0, 14, "", domain);
  return domain;
}

void FakeWebService::Stop(int flag) {
  Answer(0, 17, Args(flag));
  // Set before the hook, so an event the hook queues with Sink is held back too. Only sink events
  // stop: pending requests still complete, because RunCompletion does not look at this flag.
  stopped_ = true;
  RunHook(0, 17);
}

void FakeWebService::SetGoogleAPISink(QV_webservice::IKeluGoogleAPISink* sink) {
  google_sink_ = sink;
  Call(0, 18, Args(sink));
}

QV_webservice::IKeluGoogleAPI* FakeWebService::GetGoogleAPI() {
  int64_t answer = Answer(0, 19, "");
  RunHook(0, 19);
  // An answer of 0 returns null, which lets a test run the application without this interface.
  return answer ? google_.get() : nullptr;
}

void FakeWebService::SetFileServiceSink(QV_webservice::IKeluFileServiceSink* sink) {
  file_sink_ = sink;
  Call(0, 25, Args(sink));
}

QV_webservice::IKeluFileService* FakeWebService::GetFileService() {
  Call(0, 27, "");
  // Returned whatever answer is scripted, so this service cannot be made to look absent through
  // SetAnswer. The crypto service and the client data object ignore the answer in the same way.
  return &file_service_;
}

void FakeWebService::SetXmppMicroServiceSink(QV_webservice::IXmppMicroServiceSink* sink) {
  xmpp_sink_ = sink;
  Call(0, 28, Args(sink));
}

void FakeWebService::SetSink(QV_webservice::IQVWebServiceSink* sink) {
  sink_ = sink;
  // Setting a sink starts event delivery again after Stop. Clearing it with null leaves the flag
  // as it is; events are then dropped because there is no sink.
  if (sink) stopped_ = false;
  Call(0, 30, Args(sink));
}

int FakeWebService::GetWebAccessKey(Hux::CStringW& key) { return static_cast<int>(CallOut(0, 32, "", key)); }

IE2ECryptoService* FakeWebService::GetCryptoService() {
  Call(0, 34, "");
  return crypto_;
}

void FakeWebService::SetDataProtectorPassword(const Hux::CStringW& password) {
  // Kept as well as logged, so the value outlasts the hook and can be read without taking the log
  // text apart.
  password_ = password;
  Call(0, 35, Args(password));
}

void* FakeWebService::GetClientDataObject() {
  Call(0, 36, "");
  return client_data_;
}

int FakeWebService::StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag,
                                  Hux::CStringW& requestId, QV_webservice::IFNAdvDownloadingProgress* progress) {
  // Kept before the hook runs, so a host serving the download finds its sink.
  const int64_t answer = Answer(0, 37, Args(url, localPath, flag));
  // Does the steps of StartRequest by hand, because the progress sink has to be stored under the
  // new id between creating the id and running the hook. A refused download leaves requestId
  // unchanged and stores nothing.
  if (answer) {
    requestId = Wide(NextRequestId());
    download_progress_[requestId] = progress;
  }
  RunHook(0, 37);
  return static_cast<int>(answer);
}

QV_webservice::IFNAdvDownloadingProgress* FakeWebService::download_progress(const Hux::CStringW& requestId) const {
  auto it = download_progress_.find(requestId);
  // Null means either an unknown id or a download started without a progress sink.
  return it == download_progress_.end() ? nullptr : it->second;
}

void FakeWebService::NotifyBusyInMeeting() { Call(0, 40, ""); }

void FakeWebService::NotifyMeetingEnded() { Call(0, 41, ""); }

// Logged only, as are the two notifications above. The service keeps no meeting state, so a test
// checks the order of these calls in the log.
void FakeWebService::SetInMeeting(int inMeeting) { Call(0, 42, Args(inMeeting)); }

int FakeWebService::SendEmailInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& inviter,
                                        const Hux::CStringW& emails, const Hux::CStringW& text) {
  return static_cast<int>(Call(0, 43, Args(meetingId, inviter, emails, text)));
}

int FakeWebService::RequestReleaseNotes(Hux::CStringW& out, int flag) {
  // Here out receives the scripted text, while RequestPingList below puts a new request id into
  // its parameter. The two need different scripting.
  return static_cast<int>(CallOut(0, 45, Args(flag), out));
}

int FakeWebService::RequestPingList(Hux::CStringW& requestId, int flag) {
  return static_cast<int>(StartRequest(0, 47, Args(flag), requestId));
}

Value FakeWebService::Op52(Value a, Value b, Value c) { return static_cast<Value>(Call(0, 52, Args(a, b, c))); }

void FakeWebService::SetOption54(Value value) { Call(0, 54, Args(value)); }

Value FakeWebService::Op57(Value a, Value b) { return static_cast<Value>(Call(0, 57, Args(a, b))); }

int FakeWebService::SyncTextPair(Hux::CStringW& out) { return static_cast<int>(CallOut(0, 58, "", out)); }

Value FakeWebService::Op61(Value a, Value b) { return static_cast<Value>(Call(0, 61, Args(a, b))); }

Hux::CStringW FakeWebService::GetText63() {
  Answer(0, 63, "");
  // Read before the hook, as in the other text getters, and empty unless a text is scripted. The
  // numeric answer does not matter.
  Hux::CStringW text = AnswerText(0, 63);
  RunHook(0, 63);
  return text;
}

// These getters are not logged and cannot be scripted to fail. They return the same object for the
// whole life of the service, which owns it, so callers must not delete it or use it after the
// service is destroyed.
QV_webservice::IWebServiceIface1* FakeWebService::Iface1() { return iface1_.get(); }
QV_webservice::IWebServiceMeetingAPI* FakeWebService::MeetingAPI() { return meeting_.get(); }
QV_webservice::IWebServiceIface2* FakeWebService::Iface2() { return iface2_.get(); }
QV_webservice::IWebServiceIface3* FakeWebService::Iface3() { return iface3_.get(); }
QV_webservice::IWebServiceIface4* FakeWebService::Iface4() { return iface4_.get(); }
QV_webservice::IWebServiceIface5* FakeWebService::Iface5() { return iface5_.get(); }
QV_webservice::IWebServiceIface6* FakeWebService::Iface6() { return iface6_.get(); }
QV_webservice::IWebServiceIface7* FakeWebService::Iface7() { return iface7_.get(); }
QV_webservice::IWebServiceIface8* FakeWebService::Iface8() { return iface8_.get(); }
QV_webservice::IWebServiceIface9* FakeWebService::Iface9() { return iface9_.get(); }
QV_webservice::IWebServicePartnerIface* FakeWebService::IfacePartner() { return partner_.get(); }

}  // namespace hux_test

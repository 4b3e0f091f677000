/*
 * Turns calls on the application into lines of text, so that a test can compare what a sink did,
 * in order and with its arguments, with a list of expected strings. Call builds a line, and the
 * overrides in RecordingApp and RecordingMeetingMgr append such lines to one shared vector. Public
 * fields of RecordingApp choose what some of the overrides answer. SinkFixture joins the
 * application to a recording UI sink; a test triggers the sink and then collects both lists with
 * TakeLog and TakeUI.
 */
#pragma once
// An application object whose web-service relays, partner hooks and meeting manager record each call in
// one log, for tests of the web-service sinks.

#include <string>
#include <type_traits>
#include <vector>

#include "app/pt_app.h"
#include "app/pt_app_vaz.h"
#include "hux/string_convert.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_host_doubles.h"
#include "scheduling/pt_meeting_mgr.h"

namespace sink_test {

using Value = QV_webservice::Value;

// The quotes make an empty text visible in the line and keep the text "5" apart from the number 5.
inline std::string Str(const Hux::CStringW& t) { return "\"" + Hux::Utf16ToUtf8(t.view()) + "\""; }
// A pointer is reduced to ptr or null because its address changes from run to run. Object pointers
// of other types get here by conversion to const void*, so a line tells whether an object was
// passed but not which one.
inline std::string Str(const void* p) { return p ? "ptr" : "null"; }
// Limited to arithmetic types on purpose. Without the limit the template would match a typed
// pointer exactly, win over the const void* overload and then fail in std::to_string.
template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>>
std::string Str(N n) {
  return std::to_string(n);
}
// Puts one blank before each argument, from left to right: the name OnPendingRequestResult with
// the text r and the number 0 gives OnPendingRequestResult "r" 0. With no arguments the fold is
// empty and the name stands alone, as for OnUpgradeRequired.
template <typename... A>
std::string Call(const char* name, const A&... args) {
  std::string s = name;
  ((s += " " + Str(args)), ...);
  return s;
}

// The "mgr." prefix sets these lines apart from those of the application in the same log. The
// overrides do not call the base class, so a recorded result has no further effect in the manager.
class RecordingMeetingMgr : public CKLPTMeetingMgr {
 public:
  explicit RecordingMeetingMgr(std::vector<std::string>* log) : log_(log) {}
  void OnMeetingListResult(int code, MeetingItem* const* items, int count) override {
    log_->push_back(Call("mgr.OnMeetingListResult", code, items, count));
  }
  void OnMeetingHistoryResult(int code, const void* list, Value ignored) override {
    log_->push_back(Call("mgr.OnMeetingHistoryResult", code, list, ignored));
  }
  void OnDeleteMeetingHistoryResult(Value a, Value b) override {
    log_->push_back(Call("mgr.OnDeleteMeetingHistoryResult", a, b));
  }
  void OnUpdateMeetingHistoryResult(Value a, int flag) override {
    log_->push_back(Call("mgr.OnUpdateMeetingHistoryResult", a, flag));
  }
  void OnScheduleMeetingResult(const Hux::CStringW& id, int code, const void* answer) override {
    log_->push_back(Call("mgr.OnScheduleMeetingResult", id, code, answer));
  }
  void OnEditMeetingResult(const Hux::CStringW& id, int code, const void* answer) override {
    log_->push_back(Call("mgr.OnEditMeetingResult", id, code, answer));
  }
  void OnMeetingRequestError(const Hux::CStringW& id, int code, MeetingItem* item) override {
    log_->push_back(Call("mgr.OnMeetingRequestError", id, code, item));
  }
  void OnPMIMeetingResult(int code, const void* answer, int flag) override {
    log_->push_back(Call("mgr.OnPMIMeetingResult", code, answer, flag));
  }
  void OnDeleteMeetingResult(const Hux::CStringW& id, int code, int64_t number) override {
    log_->push_back(Call("mgr.OnDeleteMeetingResult", id, code, number));
  }
  // Unlike the void methods above, this one has an answer, fixed at 1, which no field can change.
  int OnMeetingURLResult(const Hux::CStringW& id, const Hux::CStringW& text) override {
    log_->push_back(Call("mgr.OnMeetingURLResult", id, text));
    return 1;
  }

 private:
  // Not owned. In RecordingApp it points to the application's own log member.
  std::vector<std::string>* log_;
};

// Works only where a member named log is in scope. It is undefined again after the class, so it
// does not leak into the files that include this header.
#define SINK_TEST_RECORD(...) log.push_back(Call(__VA_ARGS__))

// The overrides record a call in place of the real work. Only GetPTDataHelper and
// EnterLoginStateAfterFailure go on to CQVPTAppVaz, so a test that needs another effect of the
// real application has to bring it about itself.
class RecordingApp : public CQVPTAppVaz {
 public:
  // The manager gets the address of log, so its lines and the application's stand in one list in
  // the order of the calls.
  RecordingApp() : meetingMgr(&log) {}

  std::vector<std::string> log;
  RecordingMeetingMgr meetingMgr;
  // Setting this or hasDataHelper to false makes the matching getter answer null, which lets a
  // test run a sink against an application that lacks that part.
  bool hasMeetingMgr = true;
  bool hasDataHelper = true;
  // Not owned, and null until a test sets it; GetWebService hands it out as it is.
  QV_webservice::IQVWebServiceAPI* webService = nullptr;
  int loginType = 102;
  // This and the answer fields below are returned by the overrides of matching name. They start at
  // 0, so a test raises just the one it is about and reads from the log which calls follow that
  // answer.
  int localShareAnswer = 0;
  int outlookDownloadAnswer = 0, lyncDownloadAnswer = 0, messengerDownloadAnswer = 0;
  int avatarUrlAnswer = 0, webImageAnswer = 0;
  int outlookVersionAnswer = 0, lyncVersionAnswer = 0;

  // Members the sinks reach.
  CKLPTMeetingMgr* GetMeetingMgr() override { return hasMeetingMgr ? &meetingMgr : nullptr; }
  // The class name in the call is needed: without it the method would call itself without end.
  CQVPTDataHelper* GetPTDataHelper() override { return hasDataHelper ? CQVPTAppVaz::GetPTDataHelper() : nullptr; }
  QV_webservice::IQVWebServiceAPI* GetWebService() override { return webService; }
  int GetLoginType() override { return loginType; }

  // Relays.
  void OnLoginProfile(const LoginResult& r) override { SINK_TEST_RECORD("OnLoginProfile", r.resultCode); }
  void OnLoginSuccess(IQVXLoginProfile* p) override { SINK_TEST_RECORD("OnLoginSuccess", p); }
  // Only the first text is logged, so a difference in the other texts of the record does not show
  // in the line.
  void ApplyServerConfig(const TenStringRecord& c) override { SINK_TEST_RECORD("ApplyServerConfig", c.texts[0]); }
  void OnUserProfilePushed(IQVXLoginProfile* p) override { SINK_TEST_RECORD("OnUserProfilePushed", p); }
  int OnPendingRequestResult(const Hux::CStringW& id, int r) override {
    SINK_TEST_RECORD("OnPendingRequestResult", id, r);
    return 0;
  }
  int OnUpgradeRequired() override {
    SINK_TEST_RECORD("OnUpgradeRequired");
    return 0;
  }
  void ScheduleTokenRefresh(int k) override { SINK_TEST_RECORD("ScheduleTokenRefresh", k); }
  void SetSSODomain(const Hux::CStringW& t) override { SINK_TEST_RECORD("SetSSODomain", t); }
  void ResetGoogleLogin() override { SINK_TEST_RECORD("ResetGoogleLogin"); }
  void RefreshMeetingWebImages() override { SINK_TEST_RECORD("RefreshMeetingWebImages"); }
  void OnActionUploadResult(const Hux::CStringW& id) override { SINK_TEST_RECORD("OnActionUploadResult", id); }
  // Logged before the base step runs, so the recorded calls which that step makes in turn come
  // after this line.
  void EnterLoginStateAfterFailure() override {
    SINK_TEST_RECORD("EnterLoginStateAfterFailure");
    CQVPTAppVaz::EnterLoginStateAfterFailure();
  }
  // The call has no argument, so the line carries loginType as it is at that moment. A change made
  // before the sync therefore shows in the log.
  void SyncLoginTypeToAccountMgr() override { SINK_TEST_RECORD("SyncLoginTypeToAccountMgr", loginType); }
  // This text and the computer name below are fixed, so expected values do not depend on the
  // machine. Neither call is logged.
  Hux::CStringW GetClientGUIDCached() override { return u"guid-1"; }
  Hux::CStringW GetComputerName() override { return u"host-1"; }
  // Arguments are logged even though the answer is the same for any of them, so a test can still
  // check what was passed.
  int ReturnTrueThreeArgs(Value a, Value b, Value c) override {
    SINK_TEST_RECORD("ReturnTrueThreeArgs", a, b, c);
    return 1;
  }
  int ReturnTrueFourArgs(Value a, Value b, Value c, Value d) override {
    SINK_TEST_RECORD("ReturnTrueFourArgs", a, b, c, d);
    return 1;
  }
  void OnPingListFetched(const Hux::CStringW& id, int r, const Hux::CStringW& t) override {
    SINK_TEST_RECORD("OnPingListFetched", id, r, t);
  }
  // The plugin and messenger download hooks take the same three arguments, so only the name at the
  // start of the line tells which was asked. Each has its own answer field, which lets a test have
  // one accept the download and the others decline.
  int OutlookPluginOnDownloadDone(const Hux::CStringW& u, const Hux::CStringW& p, int r) override {
    SINK_TEST_RECORD("OutlookPluginOnDownloadDone", u, p, r);
    return outlookDownloadAnswer;
  }
  int LyncPluginOnDownloadDone(const Hux::CStringW& u, const Hux::CStringW& p, int r) override {
    SINK_TEST_RECORD("LyncPluginOnDownloadDone", u, p, r);
    return lyncDownloadAnswer;
  }
  int MessengerOnDownloadDone(const Hux::CStringW& u, const Hux::CStringW& p, int r) override {
    SINK_TEST_RECORD("MessengerOnDownloadDone", u, p, r);
    return messengerDownloadAnswer;
  }
  // The question is logged as well as answered, so its place among the other download calls can be
  // checked.
  int IsMyAvatarDownloadURL(const Hux::CStringW& u) override {
    SINK_TEST_RECORD("IsMyAvatarDownloadURL", u);
    return avatarUrlAnswer;
  }
  void OnMyAvatarDownloaded(const Hux::CStringW& u, const Hux::CStringW& p, int r) override {
    SINK_TEST_RECORD("OnMyAvatarDownloaded", u, p, r);
  }
  int OnWebImageDownloaded(const Hux::CStringW& u, const Hux::CStringW& p, int r) override {
    SINK_TEST_RECORD("OnWebImageDownloaded", u, p, r);
    return webImageAnswer;
  }
  // Answers a fixed 0, unlike the download hooks above, whose answers come from fields.
  int NotifyUIDownloadDone(const Hux::CStringW& u, const Hux::CStringW& p, int r) override {
    SINK_TEST_RECORD("NotifyUIDownloadDone", u, p, r);
    return 0;
  }
  // The four texts and the number are logged in parameter order, so two texts that were swapped on
  // the way show up in the line.
  int OutlookPluginOnVersionInfo(const Hux::CStringW& a, const Hux::CStringW& b, const Hux::CStringW& c,
                                 const Hux::CStringW& d, int f) override {
    SINK_TEST_RECORD("OutlookPluginOnVersionInfo", a, b, c, d, f);
    return outlookVersionAnswer;
  }
  int LyncPluginOnVersionInfo(const Hux::CStringW& a, const Hux::CStringW& b, const Hux::CStringW& c,
                              const Hux::CStringW& d, int f) override {
    SINK_TEST_RECORD("LyncPluginOnVersionInfo", a, b, c, d, f);
    return lyncVersionAnswer;
  }
  int NotifyUIVersionInfo(const Hux::CStringW& a, const Hux::CStringW& b, const Hux::CStringW& c,
                          const Hux::CStringW& d, int f) override {
    SINK_TEST_RECORD("NotifyUIVersionInfo", a, b, c, d, f);
    return 0;
  }
  void PassToNotificationMgr17(Value a, Value b, Value c) override {
    SINK_TEST_RECORD("PassToNotificationMgr17", a, b, c);
  }
  void PassToNotificationMgrText(const Hux::CStringW& a, int b, const Hux::CStringW& c) override {
    SINK_TEST_RECORD("PassToNotificationMgrText", a, b, c);
  }
  void OnNewerVersionNotice(const Hux::CStringW& a, int b, const Hux::CStringW& c, int d) override {
    SINK_TEST_RECORD("OnNewerVersionNotice", a, b, c, d);
  }
  void OnRegisterPhoneResult(const Hux::CStringW& a, int b, int c, const Hux::CStringW& d,
                             const Hux::CStringW& e) override {
    SINK_TEST_RECORD("OnRegisterPhoneResult", a, b, c, d, e);
  }
  void OnVerifyPhoneCodeResult(const Hux::CStringW& a, int b) override {
    SINK_TEST_RECORD("OnVerifyPhoneCodeResult", a, b);
  }
  void OnUnregisterPhoneResult(const Hux::CStringW& a, int b) override {
    SINK_TEST_RECORD("OnUnregisterPhoneResult", a, b);
  }
  // The list appears only as ptr or null. Neither its length nor its entries reach the log, so
  // they need a check of their own.
  void OnMatchPhoneContactsResult(const Hux::CStringW& a, int b, const std::vector<TenStringRecord>* c) override {
    SINK_TEST_RECORD("OnMatchPhoneContactsResult", a, b, static_cast<const void*>(c));
  }
  // Logged under a different name from OnLocalShareWebResult below, so a test can see which of the
  // two was called, and whether localShareAnswer had a say in it.
  int OnLocalShareWebResult2(const Hux::CStringW& id, int code, MeetingItem* item) override {
    SINK_TEST_RECORD("OnLocalShareWebResult2", id, code, item);
    return localShareAnswer;
  }
  void OnLocalShareWebResult(const Hux::CStringW& id, int code, const Hux::CStringW& t1, const Hux::CStringW& t2,
                             const Hux::CStringW& t3) override {
    SINK_TEST_RECORD("OnLocalShareWebResult", id, code, t1, t2, t3);
  }
  void OnAccountTextResult(int c, const Hux::CStringW& a, const Hux::CStringW& b) override {
    SINK_TEST_RECORD("OnAccountTextResult", c, a, b);
  }
  void OnMessengerSessionResult(const Hux::CStringW& id, int c, const Hux::CStringW& t) override {
    SINK_TEST_RECORD("OnMessengerSessionResult", id, c, t);
  }
  void PassSinkResult49ToMessenger(const Hux::CStringW& a, int b, const std::vector<TenStringRecord>* l) override {
    SINK_TEST_RECORD("PassSinkResult49ToMessenger", a, b, static_cast<const void*>(l));
  }
  void PassSinkResult50ToMessenger(const void* r, Value a, Value b) override {
    SINK_TEST_RECORD("PassSinkResult50ToMessenger", r, a, b);
  }
  // The values are unsigned and are printed that way: a -1 converted on the way in is logged as
  // 4294967295.
  void InitAccountManagerValues(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
    SINK_TEST_RECORD("InitAccountManagerValues", a, b, c, d);
  }
  void OnUploadPictureResult(const Hux::CStringW& id, const Hux::CStringW& f, int c, IQVXLoginProfile* p) override {
    SINK_TEST_RECORD("OnUploadPictureResult", id, f, c, p);
  }
  void OnProfileUpdated(const Hux::CStringW& id, int c, IQVXLoginProfile* p) override {
    SINK_TEST_RECORD("OnProfileUpdated", id, c, p);
  }
  void OnFetchProfileResult(Value a, int c, IQVXLoginProfile* p) override {
    SINK_TEST_RECORD("OnFetchProfileResult", a, c, p);
  }
  void SetAccountText(const Hux::CStringW& id, int c, const Hux::CStringW& t) override {
    SINK_TEST_RECORD("SetAccountText", id, c, t);
  }
  void OnPendingRequestResult22(const Hux::CStringW& id, Value a, Value b) override {
    SINK_TEST_RECORD("OnPendingRequestResult22", id, a, b);
  }
  void OnAccountSettingResult(Value a, int c, int k, const Hux::CStringW& t) override {
    SINK_TEST_RECORD("OnAccountSettingResult", a, c, k, t);
  }
  void NotifyUISink23(Value a, Value b) override { SINK_TEST_RECORD("NotifyUISink23", a, b); }
  void PassSinkResult70ToMessenger(const Hux::CStringW& a, Value b, const Hux::CStringW& c) override {
    SINK_TEST_RECORD("PassSinkResult70ToMessenger", a, b, c);
  }
  void ForwardToOutlookPlugin9(Value a, Value b, Value c) override {
    SINK_TEST_RECORD("ForwardToOutlookPlugin9", a, b, c);
  }
  void OnMetricsUploadResult(const Hux::CStringW& id, int r) override {
    SINK_TEST_RECORD("OnMetricsUploadResult", id, r);
  }
  void NotifyUISink27(Value a, Value b, Value c) override { SINK_TEST_RECORD("NotifyUISink27", a, b, c); }
  void PassSinkResult75ToMessenger(const Hux::CStringW& a, int b, int c) override {
    SINK_TEST_RECORD("PassSinkResult75ToMessenger", a, b, c);
  }
  void PassSinkResult76ToMessenger(const Hux::CStringW& a, Value b, const Hux::CStringW& c) override {
    SINK_TEST_RECORD("PassSinkResult76ToMessenger", a, b, c);
  }
  void PassSinkResult77ToMessenger(const Hux::CStringW& a, int b, const Hux::CStringW& c) override {
    SINK_TEST_RECORD("PassSinkResult77ToMessenger", a, b, c);
  }
  void PassSinkResult78ToMessenger(const Hux::CStringW& a, int b, const Hux::CStringW& c,
                                   const Hux::CStringW& d) override {
    SINK_TEST_RECORD("PassSinkResult78ToMessenger", a, b, c, d);
  }
  // Both this and the next method reduce the result to ptr or null, so a line shows the id, the
  // code and whether a result came along.
  void PassSinkResult79ToMessenger(const Hux::CStringW& a, int b, const QV_webservice::FileQueryResult* r) override {
    SINK_TEST_RECORD("PassSinkResult79ToMessenger", a, b, static_cast<const void*>(r));
  }
  void PassSinkResult80ToMessenger(const Hux::CStringW& a, int b, const QV_webservice::FileQueryResult* r) override {
    SINK_TEST_RECORD("PassSinkResult80ToMessenger", a, b, static_cast<const void*>(r));
  }
  void OnStickerWebResult(const Hux::CStringW& t, int32_t a, int32_t b) override {
    SINK_TEST_RECORD("OnStickerWebResult", t, a, b);
  }
  // Answers 0 like the other relays with a fixed answer, apart from the two ReturnTrue methods,
  // which answer 1.
  int PassSinkResult82ToMessenger(Value a, Value b, Value c) override {
    SINK_TEST_RECORD("PassSinkResult82ToMessenger", a, b, c);
    return 0;
  }
  void OnServerTextResult(Value a, int c, const WideTextPair* p) override {
    SINK_TEST_RECORD("OnServerTextResult", a, c, p);
  }
  void OnConfServerResult(int s) override { SINK_TEST_RECORD("OnConfServerResult", s); }

  // Partner hooks.
  void RunQueuedTasksA() override { SINK_TEST_RECORD("RunQueuedTasksA"); }
  // Gives out no real id: the answer is 0 each time, so calls are told apart only by their lines
  // in the log.
  int GenerateContactID() override {
    SINK_TEST_RECORD("GenerateContactID");
    return 0;
  }
  int SendKeyValueToMeeting(const Hux::CStringW& k, const Hux::CStringW& v) override {
    SINK_TEST_RECORD("SendKeyValueToMeeting", k, v);
    return 0;
  }
  // Answers 1, while the two hooks above answer 0. The list is logged only as ptr or null.
  int PassSSODomainListToUserService(const Hux::CStringW& id, int c, const QV_webservice::WebList* l) override {
    SINK_TEST_RECORD("PassSSODomainListToUserService", id, c, l);
    return 1;
  }
  void SetPartnerLastResult(int32_t c, const Hux::CStringW& m) override {
    SINK_TEST_RECORD("SetPartnerLastResult", c, m);
  }
  void SetPartnerSignedIn(int s) override { SINK_TEST_RECORD("SetPartnerSignedIn", s); }
};

#undef SINK_TEST_RECORD

// Host doubles, the recording application and a recording UI sink registered with it.
struct SinkFixture {
  // The application is made in the body, when the host doubles and the UI sink are already
  // complete, and it gets its sink before a test can use it.
  SinkFixture() {
    app = std::make_unique<RecordingApp>();
    app->SetUISink(&ui);
  }
  // Ends the application first, while the UI sink it was given and the host doubles still exist.
  ~SinkFixture() { app.reset(); }
  // UI calls as lines, then cleared with the application log.
  std::vector<std::string> TakeUI() {
    // Only the UI lines are cleared here. The application log is emptied by TakeLog, so a test
    // with several steps calls both between them.
    auto lines = ui.Lines();
    ui.Clear();
    return lines;
  }
  std::vector<std::string> TakeLog() {
    // Copied before the clear, so the next step starts from an empty log and sees only its own
    // lines. The vector itself stays in place, as the meeting manager holds its address.
    auto lines = app->log;
    app->log.clear();
    return lines;
  }

  // The order of these members matters: doubles is built first and destroyed last, so the
  // application lives wholly inside the time the host doubles exist.
  hux_test::ScopedHostDoubles doubles;
  hux_test::RecordingUISink ui;
  std::unique_ptr<RecordingApp> app;
};

}  // namespace sink_test

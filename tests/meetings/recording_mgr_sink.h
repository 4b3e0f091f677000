/*
 * Stands in for the application behind the meeting-process manager: most callbacks turn their
 * arguments into one line of text and append it to a shared list, so a test can compare both the
 * content and the order of calls. Callbacks that must answer return fixed values or values a test
 * has put in public fields beforehand. Two hooks let a test run its own code from inside a
 * callback, after that callback's line is recorded. Some queries answer without leaving a line, so
 * their absence from the list proves nothing.
 */
#pragma once
// An application-side sink of the meeting-process manager that records each call as a line.

#include <functional>
#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "qv_webservice/conf_launch_param.h"

namespace conf_test {

class RecordingMgrSink : public IQVXConfInstanceMgrSink {
 public:
  // Grows in call order across all callbacks; a test that wants only later calls has to clear it
  // first.
  std::vector<std::string> lines;
  int pendingAction = 0;
  // Read when OnConfRelaunchBegin is called, so a test must set it before the manager asks.
  int allowRelaunch = 1;
  Hux::CStringW dataProtectorPassword;
  // Runs inside OnEndSetting, as an application that calls back into the manager would.
  std::function<void()> duringEndSetting;
  // Runs inside OnConfStateChanged.
  std::function<void()> duringStateChanged;

  void Add(std::string s) { lines.push_back(std::move(s)); }
  static std::string S(const Hux::CStringW& s) { return Hux::ToUtf8String(s); }
  // Widening to int64_t lets int, uint32_t and intptr_t arguments share one formatter; a uint32_t
  // of 4294967295 prints as that number and not as -1.
  static std::string N(int64_t v) { return std::to_string(v); }
  std::vector<std::string> Of(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. The added space keeps a name from matching a longer one: "OnConfLaunch" finds
      // neither "OnConfLaunchFailed t 1 2" nor "OnConfLaunchError 1 2". The equality covers
      // callbacks that record no arguments.
      if (l == op || l.rfind(op + " ", 0) == 0) out.push_back(l);
    }
    return out;
  }

  void OnConfRelaunchBegin(int& allow) override {
    Add("OnConfRelaunchBegin");
    allow = allowRelaunch;
  }
  void OnConfRelaunchResult(int r) override { Add("OnConfRelaunchResult " + N(r)); }
  void PostConfEvent5() override { Add("PostConfEvent5"); }
  void OnConfReconnectResult(int r) override { Add("OnConfReconnectResult " + N(r)); }
  void OnConfStateChanged(int s) override {
    Add("OnConfStateChanged " + N(s));
    // The line is already stored when the hook runs, so calls the hook provokes are listed after
    // it. The check is needed because calling an empty std::function throws.
    if (duringStateChanged) duringStateChanged();
  }
  void OnConfPListChanged(const Hux::CStringW& id, uint32_t cmd, const Hux::CStringW& fb,
                          const Hux::CStringW& name) override {
    // Empty texts still get their separators, so an expected line must carry them: id "a", command
    // 3 and two empty texts give "OnConfPListChanged a 3" followed by two spaces.
    Add("OnConfPListChanged " + S(id) + " " + N(cmd) + " " + S(fb) + " " + S(name));
  }
  void OnInviteFBBuddy(const Hux::CStringW& id, int64_t no, intptr_t wnd, int tab) override {
    Add("OnInviteFBBuddy " + S(id) + " " + N(no) + " " + N(wnd) + " " + N(tab));
  }
  void OnCallCommand(const Hux::CStringW& id, uint32_t cmd) override { Add("OnCallCommand " + S(id) + " " + N(cmd)); }
  void OnEndSetting(int p) override {
    Add("OnEndSetting " + N(p));
    if (duringEndSetting) duringEndSetting();
  }
  void OnStartSetting(int p) override { Add("OnStartSetting " + N(p)); }
  void OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2, const Hux::CStringW& p3,
                      const Hux::CStringW& p4, const Hux::CStringW& p5, uint32_t source) override {
    Add("OnAddClientLog " + N(action) + " " + S(p1) + " " + S(p2) + " " + S(p3) + " " + S(p4) + " " + S(p5) + " " +
        N(source));
  }
  void OnConfirmConfLeave(const Hux::CStringW& r, int leave, int err, int64_t no) override {
    Add("OnConfirmConfLeave " + S(r) + " " + N(leave) + " " + N(err) + " " + N(no));
  }
  void OnUnhandledKeyValue(const Hux::CStringW& k, const Hux::CStringW& v) override {
    Add("OnUnhandledKeyValue " + S(k) + " " + S(v));
  }
  void OnStartLoginWithMeeting(const Hux::CStringW& r, const Hux::CStringW& id, const Hux::CStringW& pw,
                               const Hux::CStringW& key, const Hux::CStringW& further, int64_t no) override {
    Add("OnStartLoginWithMeeting " + S(r) + " " + S(id) + " " + S(pw) + " " + S(key) + " " + S(further) + " " + N(no));
  }
  int OnPromptProxyAuth(int type, const Hux::CStringW& server, int port, const Hux::CStringW& d) override {
    Add("OnPromptProxyAuth " + N(type) + " " + S(server) + " " + N(port) + " " + S(d));
    // A fixed answer that differs from the 0 and 1 returned elsewhere, so it can be recognised if
    // it is passed on.
    return 7;
  }
  void OnStartRecording(int64_t no, const Hux::CStringW& t, const Hux::CStringW& p) override {
    Add("OnStartRecording " + N(no) + " " + S(t) + " " + S(p));
  }
  void OnSaveChat(int64_t no, const Hux::CStringW& t, const Hux::CStringW& p) override {
    Add("OnSaveChat " + N(no) + " " + S(t) + " " + S(p));
  }
  void OnUpgradeAccount(const Hux::CStringW& p) override { Add("OnUpgradeAccount " + S(p)); }
  void OnJoinFailForForceUpdate(int64_t no, const Hux::CStringW& pw) override {
    Add("OnJoinFailForForceUpdate " + N(no) + " " + S(pw));
  }
  void OnUserUploadPicture(const Hux::CStringW& p) override { Add("OnUserUploadPicture " + S(p)); }
  void OnUserUpdateName(const Hux::CStringW& f, const Hux::CStringW& l) override {
    Add("OnUserUpdateName " + S(f) + " " + S(l));
  }
  void OnLaunchConfParamUpdated() override { Add("OnLaunchConfParamUpdated"); }
  void OnCustomMessage(int type, const void* data, int length) override {
    // The length bounds the copy, so the data may contain NUL bytes and needs no terminator; it
    // must not be negative or reach beyond the block.
    Add("OnCustomMessage " + N(type) + " " + std::string(static_cast<const char*>(data), length));
  }
  void OnConfVTLSPrompt(const VTLSPromptRecord& r) override {
    // Records two fields of the prompt; a difference in its other fields does not show in the
    // line.
    Add("OnConfVTLSPrompt " + r.requestID.str() + " " + r.cert_HOST.str());
  }
  void OnSIPCallMediaInfo(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5, const Hux::CStringW& speakerId,
                          const Hux::CStringW& speakerName, const Hux::CStringW& micId,
                          const Hux::CStringW& micName) override {
    // The five numbers are joined without separators, so 1, 2, 3, 4, 5 reads "12345"; single-digit
    // values keep the line unambiguous.
    Add("OnSIPCallMediaInfo " + N(v1) + N(v2) + N(v3) + N(v4) + N(v5) + " " + S(speakerId) + " " + S(speakerName) +
        " " + S(micId) + " " + S(micName));
  }
  void LogConfText(const Hux::CStringW& t) override { Add("LogConfText " + S(t)); }
  // The arguments are left out, so these calls can be counted but not told apart.
  void LogConfLaunch(const Hux::CStringW&, int, int) override { Add("LogConfLaunch"); }
  void OnConfStartFailed(const Hux::CStringW& t, int e, int c) override {
    Add("OnConfStartFailed " + S(t) + " " + N(e) + " " + N(c));
  }
  void OnConfLaunchFailed(const Hux::CStringW& t, int e, int c) override {
    Add("OnConfLaunchFailed " + S(t) + " " + N(e) + " " + N(c));
  }
  void OnConfRelaunchNote(int a, int b) override { Add("OnConfRelaunchNote " + N(a) + " " + N(b)); }
  void OnConfRelaunchFailed(const Hux::CStringW& t, int e, int c) override {
    Add("OnConfRelaunchFailed " + S(t) + " " + N(e) + " " + N(c));
  }
  int RequestPreScheduledConfs(Hux::CStringW&, int count) override {
    Add("RequestPreScheduledConfs " + N(count));
    // The out string is left as the caller passed it; the line shows only how many were asked for.
    return 0;
  }
  MeetingItem* CreateMeetingItem() override {
    Add("CreateMeetingItem");
    // No item is handed out, so there is none for ReleaseMeetingItem to free.
    return nullptr;
  }
  void ReleaseMeetingItem(MeetingItem*) override { Add("ReleaseMeetingItem"); }
  int64_t ResolveMeetingString(const Hux::CStringW& t) override {
    Add("ResolveMeetingString " + S(t));
    return 42;
  }
  ConfLaunchParam* CreateLaunchParam() override {
    Add("CreateLaunchParam");
    // The caller receives ownership and gives the object back through ReleaseLaunchParam. While
    // makeLaunchParams is 0 the answer is null, yet the request is still recorded.
    return makeLaunchParams ? new ConfLaunchParam() : nullptr;
  }
  void ReleaseLaunchParam(ConfLaunchParam* p) override {
    Add("ReleaseLaunchParam");
    // The object must come from new and be given back only once; deleting null does nothing.
    delete p;
  }
  IQVXPTUserProfile* GetConfUserProfile() override { return nullptr; }
  int SendWebInvitation(const Hux::CStringW& id, const Hux::CStringW& emails, int& reason) override {
    Add("SendWebInvitation " + S(id) + " " + S(emails));
    // Differs from the 4 that SendCallInvitation gives, so the reason tells which of the two
    // answered although both return 1.
    reason = 3;
    return 1;
  }
  int SendCallInvitation(InvitationRecord&, int& reason) override {
    Add("SendCallInvitation");
    reason = 4;
    return 1;
  }
  int GetP2PTestInfo(int&, Hux::CStringW&, Hux::CStringW&, Hux::CStringW&, uint16_t&) override { return 0; }
  int GetSystemInfo(Hux::CStringW&) override { return 0; }
  int GetAccountLoginInfo(Hux::CStringW&, Hux::CStringW&, Hux::CStringW&, int&) override { return 0; }
  void OnConfJoined(const Hux::CStringW& id, const Hux::CStringW& no, int isStart) override {
    Add("OnConfJoined " + S(id) + " " + S(no) + " " + N(isStart));
  }
  int OpenPostMeetingUrl(const Hux::CStringW& id, const Hux::CStringW& no, const Hux::CStringW& url) override {
    Add("OpenPostMeetingUrl " + S(id) + " " + S(no) + " " + S(url));
    return 1;
  }
  Hux::CStringW GetClientGUIDForMeeting() override { return {}; }
  void OnConfEvent46(int64_t no, const Hux::CStringW& fb, const Hux::CStringW& dev) override {
    Add("OnConfEvent46 " + N(no) + " " + S(fb) + " " + S(dev));
  }
  int IsUpgradeRequired() override { return 0; }
  void OnConfLaunchError(int code, int value) override { Add("OnConfLaunchError " + N(code) + " " + N(value)); }
  int DecodeBase64Text(const Hux::CStringA& text, Hux::CStringA& out) override {
    Add("DecodeBase64Text " + text.str());
    // The result does not depend on the input, which can be checked only through the recorded
    // line.
    out = "decoded";
    return 1;
  }
  int GetJoinDisplayNameSink(Hux::CStringW&) override { return 0; }
  int OnConfForceUpdate(const std::vector<InviteeEntry>&, const Hux::CStringW&, const Hux::CStringW&,
                        int64_t) override {
    return 0;
  }
  void OnJoinFailForForceUpdateEx(int64_t, const Hux::CStringW&) override {}
  // Hands back the caller's own string unchanged, so the reference lives as long as that string.
  Hux::CStringW& GetWebServiceString(Hux::CStringW& out) override { return out; }
  Hux::CStringW GetNotificationState() override { return {}; }
  int IsLoggedInSink() override { return 0; }
  int HasPendingAction() override { return pendingAction; }
  // CreateLaunchParam hands out new objects rather than none.
  int makeLaunchParams = 0;
  void FillInvitationSender(WebInvitationSenderRecord&) override { Add("FillInvitationSender"); }
  const TenStringRecord* GetLaunchHelperObject() override { return nullptr; }
  pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() override {
    Add("GetMediaAPIResponseHandler");
    return nullptr;
  }
  Hux::CStringW GetDataProtectorPassword() override { return dataProtectorPassword; }
  void OnConfProcessEnded() override { Add("OnConfProcessEnded"); }
};

}  // namespace conf_test

/*
 * Lets tests watch what a meeting instance reports and control what it is told in return. The sink
 * turns most calls into one text line, the method name followed by arguments separated by spaces,
 * so a test can compare a whole sequence at once, order included. Its public fields are the
 * answers to the calls that return something, and a test sets them beforehand. The host double
 * registers itself on construction and counts or stores what it is asked to do. MakeLaunchParams
 * supplies the parameters from which a test builds an instance.
 */
#pragma once
// A meeting-instance sink that records each call as a line, and an instance host double.

#include <string>
#include <vector>

#include "meetings/invitation_record.h"
#include "hux/string_convert.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_host.h"
#include "meetings/conf_instance_sink.h"
#include "meetings/ipc_records.h"
#include "qv_webservice/conf_launch_param.h"
#include "recording_ui_sink.h"

namespace conf_test {

// Both helpers fix the spelling the expected lines rely on. N widens to int64_t before printing,
// so a uint32_t of 4294967295 prints as that number while an int32_t of -1 prints as "-1".
inline std::string U8(const Hux::CStringW& s) { return Hux::ToUtf8String(s); }
inline std::string N(int64_t v) { return std::to_string(v); }

class RecordingInstanceSink : public IQVXConfInstanceSink {
 public:
  std::vector<std::string> lines;
  // Holds what came in through ReleaseLaunchParam. The sink owns these from then on and frees them
  // only in its destructor, so a test may still read them after the release. A pointer must be
  // handed in once only, because every entry is deleted.
  std::vector<ConfLaunchParam*> released;
  Hux::CStringW dataProtectorPassword;
  int hasOtherLiveInstance = 0;
  // Result and reason are shared by SendWebInvitation and SendCallInvitation, so setting them
  // changes the answer of both.
  int invitationResult = 1;
  int invitationReason = 0;
  bool createLaunchParams = true;

  ~RecordingInstanceSink() {
    for (ConfLaunchParam* p : released) delete p;
  }
  void Add(std::string s) { lines.push_back(std::move(s)); }
  // Lines that start with the operation name.
  std::vector<std::string> Of(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      // The added space makes this match whole names: "OnSaveChat 5" is found by "OnSaveChat" but
      // not by "OnSave". The equality test is for calls recorded without arguments, such as
      // "ReleaseLaunchParam". Searching with rfind at position 0 looks at the start of the line
      // only.
      if (l == op || l.rfind(op + " ", 0) == 0) out.push_back(l);
    }
    return out;
  }

  void OnInviteFBBuddy(const Hux::CStringW& id, int64_t no, uint32_t wnd, uint32_t tab) override {
    Add("OnInviteFBBuddy " + U8(id) + " " + N(no) + " " + N(wnd) + " " + N(tab));
  }
  void OnCallCommand(const Hux::CStringW& id, uint32_t cmd) override { Add("OnCallCommand " + U8(id) + " " + N(cmd)); }
  void OnConfPListChanged(const Hux::CStringW& id, uint32_t cmd, const Hux::CStringW& fb,
                          const Hux::CStringW& name) override {
    Add("OnConfPListChanged " + U8(id) + " " + N(cmd) + " " + U8(fb) + " " + U8(name));
  }
  void OnStartSetting(uint32_t p) override { Add("OnStartSetting " + N(p)); }
  void OnEndSetting(uint32_t p) override { Add("OnEndSetting " + N(p)); }
  void OnAddClientLog(uint32_t a, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                      const Hux::CStringW&, const Hux::CStringW&, uint32_t s) override {
    // The five strings are left out of the line; a test can check just the first and the last
    // number here.
    Add("OnAddClientLog " + N(a) + " " + N(s));
  }
  void OnConfirmConfLeave(const Hux::CStringW& r, int32_t leave, uint32_t err, int64_t no) override {
    Add("OnConfirmConfLeave " + U8(r) + " " + N(leave) + " " + N(err) + " " + N(no));
  }
  void OnUnhandledKeyValue(const Hux::CStringW& k, const Hux::CStringW& v) override {
    Add("OnUnhandledKeyValue " + U8(k) + " " + U8(v));
  }
  void OnStartLogin(const Hux::CStringW& r, const Hux::CStringW& id, const Hux::CStringW& pw, const Hux::CStringW& key,
                    const Hux::CStringW& second, int64_t no) override {
    Add("OnStartLogin " + U8(r) + " " + U8(id) + " " + U8(pw) + " " + U8(key) + " " + U8(second) + " " + N(no));
  }
  int OnPromptProxyAuth(uint32_t, const Hux::CStringW&, uint32_t, const Hux::CStringW&) override {
    Add("OnPromptProxyAuth");
    return 0;
  }
  void OnStartRecording(int64_t no, const Hux::CStringW& t, const Hux::CStringW& p) override {
    Add("OnStartRecording " + N(no) + " " + U8(t) + " " + U8(p));
  }
  void OnSaveChat(int64_t no, const Hux::CStringW&, const Hux::CStringW&) override { Add("OnSaveChat " + N(no)); }
  void OnUpgradeAccount(const Hux::CStringW& p) override { Add("OnUpgradeAccount " + U8(p)); }
  void OnJoinFailForForceUpdate(int64_t no, const Hux::CStringW&) override { Add("OnJoinFailForForceUpdate " + N(no)); }
  void OnUserUploadPicture(const Hux::CStringW& p) override { Add("OnUserUploadPicture " + U8(p)); }
  void OnUserUpdateName(const Hux::CStringW& f, const Hux::CStringW& l) override {
    Add("OnUserUpdateName " + U8(f) + " " + U8(l));
  }
  void OnLaunchConfParamUpdated() override { Add("OnLaunchConfParamUpdated"); }
  void OnCustomMessage(uint32_t type, const void* data, int length) override {
    // The text is built from the given length, so the data needs no terminating zero and zero
    // bytes inside it are kept.
    Add("OnCustomMessage " + N(type) + " " + std::string(static_cast<const char*>(data), length));
  }
  void OnVTLSPrompt(const VTLSCertInfo& i) override { Add("OnVTLSPrompt " + i.requestID.str()); }
  void OnSIPCallMediaInfo(int32_t a, int32_t, int32_t, int32_t, int32_t, const Hux::CStringW&, const Hux::CStringW&,
                          const Hux::CStringW&, const Hux::CStringW&) override {
    Add("OnSIPCallMediaInfo " + N(a));
  }
  void OnConfStateChanged(CQVXConfInstance*, int state) override { Add("OnConfStateChanged " + N(state)); }
  void PostConfStatusEvent(int v) override { Add("PostConfStatusEvent " + N(v)); }
  void PostConfFlagEvent(int f) override { Add("PostConfFlagEvent " + N(f)); }
  void LogConfText(const Hux::CStringW& t) override { Add("LogConfText " + U8(t)); }
  void ReleaseMeetingItemOrPoolItem(MeetingItem*, int) override { Add("ReleaseMeetingItemOrPoolItem"); }
  void ReleaseLaunchParam(ConfLaunchParam* p) override {
    Add("ReleaseLaunchParam");
    // Null is recorded and stored like any other pointer; deleting it later does nothing.
    released.push_back(p);
  }
  ConfLaunchParam* CreateLaunchParam() override {
    Add("CreateLaunchParam");
    // The sink keeps no pointer to what it creates. The receiver owns it, and the sink frees it
    // only if it comes back through ReleaseLaunchParam.
    return createLaunchParams ? new ConfLaunchParam() : nullptr;
  }
  int SendWebInvitation(const Hux::CStringW& id, const Hux::CStringW& emails, int& reason) override {
    Add("SendWebInvitation " + U8(id) + " " + U8(emails));
    // The reason is overwritten on success too, so with the defaults a caller reads result 1 and
    // reason 0.
    reason = invitationReason;
    return invitationResult;
  }
  int SendCallInvitation(InvitationRecord& r, int& reason) override {
    Add("SendCallInvitation " + U8(r.firstCallee) + " " + U8(r.inviterName) + " " + N(r.singleInvitee) + " " +
        U8(r.secondCallee) + " " + N(r.meetingNumber) + " " + N(r.optionWord));
    reason = invitationReason;
    return invitationResult;
  }
  void OnConfJoined(const Hux::CStringW& id, const Hux::CStringW& no, int isStart) override {
    Add("OnConfJoined " + U8(id) + " " + U8(no) + " " + N(isStart));
  }
  void OnConfEndedUrl(const Hux::CStringW& id, const Hux::CStringW& no, const Hux::CStringW& url) override {
    Add("OnConfEndedUrl " + U8(id) + " " + U8(no) + " " + U8(url));
  }
  void OnConfEvent46(int64_t no, const Hux::CStringW& fb, const Hux::CStringW& dev) override {
    Add("OnConfEvent46 " + N(no) + " " + U8(fb) + " " + U8(dev));
  }
  // This query and the five other calls without Add leave no line, so a test that compares the
  // complete list need not account for them.
  int HasOtherLiveInstance(CQVXConfInstance*) override { return hasOtherLiveInstance; }
  int DecodeBase64Text(const Hux::CStringA&, Hux::CStringA&) override { return 0; }
  int64_t ResolveMeetingString(const Hux::CStringW&) override { return 0; }
  void FillInvitationSender(WebInvitationSenderRecord&) override {}
  void OnConfRestartJoin(CQVXConfInstance*) override { Add("OnConfRestartJoin"); }
  pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() override { return nullptr; }
  void GetDataProtectorPassword(Hux::CStringW& out) override { out = dataProtectorPassword; }
};

// Registers itself as the instance host for its lifetime and clears the registration at the end.
// Keep one at a time: destroying a second one would leave the first unregistered. The UI sink it
// hands out is a member and must not be used after the host is gone.
class FakeInstanceHost : public IConfInstanceHost {
 public:
  FakeInstanceHost() { SetConfInstanceHost(this); }
  ~FakeInstanceHost() { SetConfInstanceHost(nullptr); }

  IQVPTAppUISink* GetUISink() override { return &ui; }
  void RunConfStartHook(CQVXConfInstance*) override { ++startHooks; }
  Hux::CStringW GetChatDomain() override { return u"chat.example"; }
  int IsElevatorBroken() override { return elevatorBroken; }
  void MarkVideoProcessExitCorrectly() override { ++exitMarks; }
  int SetSyncOutlookFreeBusy(int on) override {
    // Keeps the values in call order, repeats included, and reports success with 1.
    freeBusy.push_back(on);
    return 1;
  }

  hux_test::RecordingUISink ui;
  int startHooks = 0;
  int exitMarks = 0;
  int elevatorBroken = 0;
  std::vector<int> freeBusy;
};

// Launch parameters of a meeting with an item (number 123456, id "mid").
inline ConfLaunchParam* MakeLaunchParams(int action) {
  // The raw pointer belongs to the caller until it is given to an instance, which later returns it
  // through the sink's ReleaseLaunchParam.
  auto* params = new ConfLaunchParam();
  params->SetActionType(action);
  auto item = std::make_unique<QV_webservice::LaunchMeetingItem>();
  item->SetMeetingNumber(123456);
  item->SetMeetingId(u"mid");
  item->SetPassword(u"pw");
  // From here the parameters own the item, so it lives exactly as long as they do unless it is
  // replaced or taken out.
  params->SetMeetingItem(std::move(item));
  return params;
}

}  // namespace conf_test

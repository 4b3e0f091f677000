#pragma once
// The partner edition of the application object.

#include <list>
#include <memory>
#include <vector>

#include "app/pt_app.h"
#include "qv_webservice/app_sinks.h"
#include "qv_webservice/web_service_records.h"
#include "signin/partner_app_services.h"
#include "signin/partner_login_helper.h"
#include "signin/partner_login_request.h"
#include "signin/user_service.h"

class IQVPTAppPartnerUISink;
namespace QV_webservice {
class IPartnerUserAPI;
}

class MeetingItem;

// A partner meeting start: the meeting number, the user name and the password (each optional but the number).
struct PartnerMeetingRecord {
  int64_t meetingNumber = 0;
  Hux::CStringW userName;
  Hux::CStringW password;
};

// What the UI's partner interface learns with a meeting state change.
struct PartnerConfStateRecord {
  int64_t meetingNumber = 0;
  Hux::CStringW meetingId;
};

class CQVPTAppVaz : public CQVPTApp, public IPartnerAppServices, public QV_webservice::IKeluVAZWebAPISink {
 public:
  using TaskQueue = std::list<std::unique_ptr<ITaskBase>>;

  CQVPTAppVaz();
  ~CQVPTAppVaz() override;

  // IPartnerAppServices: the partner sign-in code's view of this object; its stock operations are the base's.
  ISigninAppServices& SigninServices() override { return *this; }

  void OnAfterInit() override;
  void OnIdle() override;
  Hux::TimeDelta IdleDueIn(Hux::Time now) override;
  // The partner edition keeps the text as its language text, then hands it on.
  void SetWebServiceOption54(WsValue text) override;

  // Command line: a meeting launch of type 1 or 2 starts with video muted; the partner launch-URL hook
  // may stop the launch.
  int HandleCommandLine(const char16_t* text) override;
  virtual int HandleCommandLineEx(const Hux::CStringW& text);
  void SetPartnerLaunchText(const Hux::CStringW& text) { partnerLaunchText_ = text; }

  // Sign-out drops the partner tokens first.
  int Logout(int mode, int reason) override;

  // Partner sign-in.
  int LoginPartnerAccount(const PartnerLoginRequest& request);
  intptr_t ExtOp25(const void* request) override;
  // The service sign-in with a partner token: 0 accepted, 1 without web service, 11 refused.
  int LoginWithPartnerRecord(const QV_webservice::PartnerLoginRecord& record) override;
  int CanPartnerAutoLogin() { return helper_.CanAutoLogin(); }
  int IsPartnerLoginActive() override;
  void GetPartnerLoginResult(PartnerResult& out) const { helper_.GetLastResult(out); }
  void ExtOp26(void* out) override {
    if (out) GetPartnerLoginResult(*static_cast<PartnerResult*>(out));
  }
  int GetPartnerAccessToken(Hux::CStringW& out) const { return helper_.GetAccessToken(out); }
  int NeedsPartnerDeviceRefreshToken() { return helper_.NeedsDeviceRefreshToken(); }
  int IsDeviceLoginEnabled() { return helper_.IsDeviceLoginEnabled(); }
  int SetDeviceLoginDisabled(int flag) {
    helper_.SetDeviceLoginDisabled(flag);
    return 1;
  }
  int GenerateUpgradeUserURL() { return helper_.GenerateUpgradeUserURL(); }
  int GetUpgradeUserURL(Hux::CStringW& out) const { return helper_.GetUpgradeUserURL(out); }
  int GenerateProfileURL() { return helper_.GenerateProfileURL(); }
  int GetProfileURL(Hux::CStringW& out) const { return helper_.GetProfileURL(out); }
  int GetContactID(Hux::CStringW& out) const override { return helper_.GetContactID(out); }
  int GetContactEmail(Hux::CStringW& out) const { return helper_.GetContactEmail(out); }
  int RequestContactEmail(const Hux::CStringW& contactId) { return helper_.RequestContactEmail(contactId); }

  // The partner API as the partner UI reaches it.
  void ExtOp3(ISSODomainListListener* listener) override { LoadSSODomainList(listener); }
  IKeluUserService* ExtOp4() override { return &GetUserService(); }
  intptr_t ExtOp22(const Hux::CStringW& key, const Hux::CStringW& value) override {
    return SetPartnerKeyValue(key, value);
  }
  intptr_t ExtOp23() override { return IsAppInstanceText3Empty(); }
  intptr_t ExtOp24(int* outCode, const void* record) override;
  intptr_t ExtOp27() override { return HasDeviceSerialNumber(); }
  intptr_t ExtOp28() override { return IsDeviceLoginEnabled(); }
  intptr_t ExtOp29(Hux::CStringW& out) override { return GetPartnerAccessToken(out); }
  intptr_t ExtOp30() override { return NeedsPartnerDeviceRefreshToken(); }
  intptr_t ExtOp31() override { return GenerateUpgradeUserURL(); }
  intptr_t ExtOp32(Hux::CStringW& out) override { return GetUpgradeUserURL(out); }
  intptr_t ExtOp33() override { return GenerateProfileURL(); }
  intptr_t ExtOp34(Hux::CStringW& out) override { return GetProfileURL(out); }
  intptr_t ExtOp35() override { return GenerateContactID(); }
  intptr_t ExtOp36(Hux::CStringW& out) override { return GetContactID(out); }
  intptr_t ExtOp37(Hux::CStringW& out) override { return GetContactEmail(out); }
  intptr_t ExtOp38(const Hux::CStringW& contactId) override { return RequestContactEmail(contactId); }
  intptr_t ExtOp39(int flag) override { return SetDeviceLoginDisabled(flag); }
  // A missing record is refused like a record the web service refuses.
  intptr_t ExtOp40(const void* record) override {
    return record ? LoginWithPartnerRecord(*static_cast<const QV_webservice::PartnerLoginRecord*>(record))
                  : kPartnerRecordRefused;
  }
  IFeatureController* ExtOp41() override { return GetFeatureController(); }
  static constexpr int kPartnerRecordRefused = 11;
  // The meeting process's partner page request: "profile", "profile_setting" or any other (upgrade).
  void OnUpgradeAccount(const Hux::CStringW& page) override;
  CWebRequestHelper4CorVel& GetPartnerLoginHelper() { return helper_; }
  // Signs out unless the signed-in user has this id.
  void CheckSignedInUser(const Hux::CStringW& userId) override;

  // 1 when this machine carries the partner's device serial number.
  int HasDeviceSerialNumber() override;

  // The web service, with the partner sink registered on it.
  QV_webservice::IQVWebServiceAPI* GetVAZWebService();

  // The partner user API passed through; 0 without it.
  intptr_t CallPartnerAPIOp0(intptr_t a, intptr_t b);
  intptr_t CallPartnerAPIOp1(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f);
  intptr_t CallPartnerAPIOp2(intptr_t a, intptr_t b);
  intptr_t ExtOp0(intptr_t a, intptr_t b) override { return CallPartnerAPIOp0(a, b); }
  intptr_t ExtOp1(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) override {
    return CallPartnerAPIOp1(a, b, c, d, e, f);
  }
  intptr_t ExtOp2(intptr_t a, intptr_t b) override { return CallPartnerAPIOp2(a, b); }
  // Its results go to the UI's partner interface; dropped without one.
  void OnVAZWebResult0(intptr_t a, intptr_t b, void* c) override;
  void OnVAZWebResult1(intptr_t a, intptr_t b, void* c) override;
  void OnVAZWebResult2(intptr_t a, intptr_t b, void* c) override;

  // The partner web-join sign-in's results become UI events 63, 64 (the record's second 32-bit value) and 65.
  void OnPellwayLoginEvent63(intptr_t a, intptr_t b) override;
  void OnPellwayLoginEvent64(intptr_t a, const void* record) override;
  void OnPellwayLoginEvent65(intptr_t a) override;

  void MergePellwayMeetingHistory(const std::vector<Hux::CStringW>& userIds) override;

  // The joining name: the profile's first name, else its short name, else the base's choice.
  int GetJoinDisplayName(Hux::CStringW& out) override;

  // Partner meeting starts.
  void StartPartnerMeeting(const PartnerMeetingRecord& record);
  void ExtOp21(const void* record) override {
    if (record) StartPartnerMeeting(*static_cast<const PartnerMeetingRecord*>(record));
  }
  // The stock start with options, on the partner's web service; the partner flag adds option bit 0x1.
  int StartPartnerMeetingWithOptions(int& outCode, const PartnerMeetingStartOptions& options);
  // Leaves the running meeting and launches the item (kind as LaunchConfWithParams takes it).
  void LaunchPartnerMeeting(MeetingItem* item, const Hux::CStringW& text, int kind);

  // Meeting-process callbacks.
  void OnConfStateChanged(int state) override;
  void OnCustomMessage(int type, const void* data, int length) override;
  // Meeting-process event 61.
  void OnConfProcessEnded() override;
  void AddMeetingEventTask(std::unique_ptr<ITaskBase> task) { meetingEventQueue_.push_back(std::move(task)); }

  // SSO domain list and feature controller.
  void LoadSSODomainList(ISSODomainListListener* listener);
  CKeluUserService& GetUserService() { return userService_; }
  IFeatureController* GetFeatureController() { return &featureController_; }

  // Task queues.
  static void DrainTaskQueue(TaskQueue& queue, bool run);
  void AddIdleTask(std::unique_ptr<ITaskBase> task) override { idleQueue_.push_back(std::move(task)); }
  void AddLoginResultTask(std::unique_ptr<ITaskBase> task) { loginResultQueue_.push_back(std::move(task)); }

  // Used by the partner web-service sink.
  // Runs and empties the login-result task queue.
  void RunQueuedTasksA() override;
  // Starts the partner contact-id request; its result.
  int GenerateContactID() override;
  // 1 when no gateway URL is configured.
  int IsAppInstanceText3Empty() override;
  // The pair goes to the running (else preloaded) meeting process; 0 when none runs.
  int SendKeyValueToMeeting(const Hux::CStringW& key, const Hux::CStringW& value) override;
  int SetPartnerKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) override {
    return SendKeyValueToMeeting(key, value);
  }
  // The user service's SSO domain list result; 0 when it was not the pending request.
  int PassSSODomainListToUserService(const Hux::CStringW& requestId, int resultCode,
                                     const QV_webservice::WebList* list) override;
  // The partner login helper's last result and signed-in flag.
  void SetPartnerLastResult(int32_t code, const Hux::CStringW& message) override;
  void SetPartnerSignedIn(int signedIn) override;

 private:
  QV_webservice::IPartnerUserAPI* PartnerUserAPI();
  IQVPTAppPartnerUISink* PartnerUISink();

  CKeluUserService userService_;
  CFeatureController featureController_;
  Hux::CStringW partnerLaunchText_;
  CWebRequestHelper4CorVel helper_;
  TaskQueue loginResultQueue_;
  TaskQueue meetingEventQueue_;
  TaskQueue idleQueue_;
};

// The partner edition's first step of every idle tick: the due deferred Google sign-in, then the partner
// login helper's tick. Nothing for an application of another edition.
void VazIdleStep(CQVPTApp* app);
// Merges the meeting history of the given accounts into the signed-in user's, and reloads the list.
void MergeMeetingHistoryOnce(CQVPTApp* app, const std::vector<Hux::CStringW>& userIds);

#pragma once
// The partner edition of the application object.

#include "app/pt_app.h"

class CQVPTAppVaz : public CQVPTApp {
 public:
  CQVPTAppVaz();
  ~CQVPTAppVaz() override;

  void OnAfterInit() override;
  void OnIdle() override;

  // 1 when this machine carries the partner's device serial number.
  virtual int HasDeviceSerialNumber();

  // Used by the partner web-service sink.
  // Runs and empties the login-result task queue.
  virtual void RunQueuedTasksA();
  // Starts the partner contact-id request; its result.
  virtual int GenerateContactID();
  // 1 when no gateway URL is configured.
  virtual int IsAppInstanceText3Empty();
  // The pair goes to the running (else preloaded) meeting process; 0 when none runs.
  virtual int SendKeyValueToMeeting(const Hux::CStringW& key, const Hux::CStringW& value);
  // The user service's SSO domain list result; 0 when it was not the pending request.
  virtual int PassSSODomainListToUserService(const Hux::CStringW& requestId, int resultCode,
                                             const QV_webservice::WebList* list);
  // The partner login helper's last result and signed-in flag.
  virtual void SetPartnerLastResult(int32_t code, const Hux::CStringW& message);
  virtual void SetPartnerSignedIn(int signedIn);
};

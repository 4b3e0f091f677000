#pragma once
// What the partner edition's sign-in code (its web-service sink, its login helper and its hooks) asks of the
// partner application. The partner application implements it: its own operations of the same names answer,
// so this folder never reaches up into the application's headers.

#include <cstdint>
#include <memory>

#include "hux/cstring.h"
#include "qv_webservice/web_service_records.h"

class ISigninAppServices;

// A task run later by one of the partner queues; the queue owns it.
class ITaskBase {
 public:
  virtual ~ITaskBase() = default;
  virtual void Run() = 0;
};

class IPartnerAppServices {
 public:
  // The same application's stock services.
  virtual ISigninAppServices& SigninServices() = 0;

  virtual int HandleCommandLine(const char16_t* text) = 0;
  virtual int Logout(int mode, int reason) = 0;
  virtual int LoginWithPartnerRecord(const QV_webservice::PartnerLoginRecord& record) = 0;
  virtual void CheckSignedInUser(const Hux::CStringW& userId) = 0;
  virtual int HasDeviceSerialNumber() = 0;
  virtual int IsAppInstanceText3Empty() = 0;
  virtual int GenerateContactID() = 0;
  virtual int GetContactID(Hux::CStringW& out) const = 0;
  virtual int SendKeyValueToMeeting(const Hux::CStringW& key, const Hux::CStringW& value) = 0;
  virtual int SetPartnerKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) = 0;
  virtual int PassSSODomainListToUserService(const Hux::CStringW& requestId, int resultCode,
                                             const QV_webservice::WebList* list) = 0;
  virtual void SetPartnerLastResult(int32_t code, const Hux::CStringW& message) = 0;
  virtual void SetPartnerSignedIn(int signedIn) = 0;
  virtual void RunQueuedTasksA() = 0;
  virtual void AddIdleTask(std::unique_ptr<ITaskBase> task) = 0;

 protected:
  ~IPartnerAppServices() = default;
};

// The running application when it is the partner edition; null otherwise, and before it is built and after
// it is gone.
IPartnerAppServices* GetPartnerAppServices();
// The partner application a hook argument names (the application class's own address, as hooks carry it);
// null for null and for an application of another edition.
IPartnerAppServices* PartnerAppServicesOf(intptr_t hookArg);

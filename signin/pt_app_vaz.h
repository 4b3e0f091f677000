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
  int HasDeviceSerialNumber();
};

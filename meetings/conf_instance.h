#pragma once
// One meeting process this module started.

#include "hux/cstring.h"

class CQVXPTIPCListener;

class CQVXConfInstance {
 public:
  CQVXConfInstance();
  virtual ~CQVXConfInstance();

  // The meeting process reported its start (partner hook 26 runs here in the partner edition).
  void OnConfStart();
  // The instance's IPC listener, or null before the channel exists.
  CQVXPTIPCListener* GetListener() const { return listener_; }

 private:
  CQVXPTIPCListener* listener_ = nullptr;
};

#pragma once
// Sign-in through a web page in an embedded browser container (Facebook, Google, SSO).

#include <vector>

#include "hux/cstring.h"

class CFBAuthHelper {
 public:
  CFBAuthHelper();
  virtual ~CFBAuthHelper();
  CFBAuthHelper(const CFBAuthHelper&) = delete;
  CFBAuthHelper& operator=(const CFBAuthHelper&) = delete;

  // Creates the browser container at start-up; 0 when the engine is unavailable.
  virtual int Init();
  virtual void Uninit();
  bool IsInitialized() const { return initialized_; }

  // The request ids of the sign-ins this helper started, newest last.
  void AddRequestId(const Hux::CStringA& id) { requestIds_.push_back(id); }
  // 1 when a browser callback's request id is one of ours (exact); 0 for an empty id.
  virtual int IsOwnRequestId(const Hux::CStringA& id);
  // Recovers the clear value of a callback that came without a request id; 0 when it is not ours. Without the
  // host's crypto service no value can be checked, so none is taken.
  virtual int CheckCallbackToken(const Hux::CStringA& value, Hux::CStringA& out);

 private:
  bool initialized_ = false;
  std::vector<Hux::CStringA> requestIds_;
};

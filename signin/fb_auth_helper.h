#pragma once
// Sign-in through a web page in an embedded browser container (Facebook, Google, SSO).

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

 private:
  bool initialized_ = false;
};

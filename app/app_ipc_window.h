#pragma once
// The hidden window through which other programs of the client hand commands to the application.

#include "hux/cstring.h"

class IFNPTAppIPCSink;

class ZARAppIPCWindow {
 public:
  ZARAppIPCWindow();
  virtual ~ZARAppIPCWindow();
  ZARAppIPCWindow(const ZARAppIPCWindow&) = delete;
  ZARAppIPCWindow& operator=(const ZARAppIPCWindow&) = delete;

  // Remembers the sink and the window class; 1 when the window exists afterwards.
  int Init(IFNPTAppIPCSink* sink, const Hux::CStringW& windowClassName);
  void Uninit();
  bool IsOpen() const { return sink_ != nullptr; }

 private:
  IFNPTAppIPCSink* sink_ = nullptr;
  Hux::CStringW className_;
};

#include "app/app_ipc_window.h"

ZARAppIPCWindow::ZARAppIPCWindow() = default;
ZARAppIPCWindow::~ZARAppIPCWindow() { Uninit(); }

int ZARAppIPCWindow::Init(IFNPTAppIPCSink* sink, const Hux::CStringW& windowClassName) {
  if (!sink || windowClassName.IsEmpty()) return 0;
  sink_ = sink;
  className_ = windowClassName;
  return 1;
}

void ZARAppIPCWindow::Uninit() {
  sink_ = nullptr;
  className_.Empty();
}

// The application's side of the add-in bridge: opening it and sending to the add-in.

#include "app/app_ipc_window.h"
#include "app/pt_app.h"

int CQVPTApp::InitOutlookIPCWindow(const char16_t* windowClassName) {
  return ipcWindow_->Init(this, Hux::CStringW(windowClassName));
}

void CQVPTApp::SendToOutlookPlugin(int code, const Hux::CStringW& text, const Hux::CStringW& windowText) {
  SendToOutlookPluginWindow(code, text, windowText);
}

// The module hands the text of code 9 over as the address of a wide text.
void CQVPTApp::ForwardToOutlookPlugin9(WsValue, WsValue, WsValue text) {
  const auto* wide = reinterpret_cast<const Hux::CStringW*>(text);
  SendToOutlookPlugin(9, wide ? *wide : Hux::CStringW(), Hux::CStringW());
}

/*
 * Carries commands between the local add-in sockets and the application. An inbound frame arrives
 * in the server's callback, is posted to the message loop, and DispatchCommand then maps its code
 * and calls the sink. Outbound frames bypass the bridge object and need no Init.
 */
#include "app/app_ipc_window.h"

#include "app/app_interfaces.h"
#include "hux/message_loop.h"
#include "hux/string_convert.h"

namespace {

// The one bridge of the module; the main-thread step finds it here, so a command queued before Uninit is
// dropped, never run against a bridge that is gone.
ZARAppIPCWindow* g_window = nullptr;

}  // namespace

ZARAppIPCWindow::ZARAppIPCWindow() { g_window = this; }

ZARAppIPCWindow::~ZARAppIPCWindow() {
  Uninit();
  if (g_window == this) g_window = nullptr;
}

int ZARAppIPCWindow::Init(IFNPTAppIPCSink* sink, const Hux::CStringW& windowClassName) {
  sink_ = sink;
  // A repeated Init replaces the sink but leaves a listening server on its first socket.
  if (!windowClassName.IsEmpty() && !server_.IsListening()) {
    server_.Start(Hux::AddinSocketPath(Hux::Utf16ToUtf8(windowClassName.view())),
                  [](uint32_t code, std::string text) {
                    // The task owns its code and text and holds no pointer to the bridge, since
                    // the bridge may be gone when it runs.
                    Hux::PostTask([code, text = std::move(text)] { DispatchCommand(code, text); });
                  });
  }
  return 1;
}

void ZARAppIPCWindow::Uninit() {
  server_.Stop();
  // Tasks still queued find the null sink and return 1 without calling anything.
  sink_ = nullptr;
}

int ZARAppIPCWindow::KindOfCode(uint32_t code) {
  switch (code) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 8:
    case 9:
      return static_cast<int>(code);
    case 3:
      return 0;
    case 4:
      return 3;
    default:
      return -1;
  }
}

int ZARAppIPCWindow::DispatchCommand(uint32_t code, const std::string& utf8Text) {
  if (!g_window || !g_window->sink_) return 1;
  const int kind = KindOfCode(code);
  if (kind >= 0) g_window->sink_->OnIPCCommand(kind, Hux::FromUtf8(utf8Text));
  return 0;
}

void SendToOutlookPluginWindow(int code, const Hux::CStringW& text, const Hux::CStringW& windowText) {
  const std::string utf8 = Hux::Utf16ToUtf8(text.view());
  const uint32_t frameCode = static_cast<uint32_t>(code);
  uint64_t id = 0;
  bool parsed = !windowText.IsEmpty() && windowText.GetLength() <= 20;
  for (char16_t c : windowText.view()) {
    // One non-digit clears the flag for good, so "12a" goes to every host rather than to host 12.
    if (c < u'0' || c > u'9') parsed = false;
    if (parsed) id = id * 10 + static_cast<uint64_t>(c - u'0');
  }
  if (parsed && id != 0 && Hux::SendAddinFrame(Hux::AddinHostSocketPath(id), frameCode, utf8)) return;
  for (const std::string& path : Hux::ListAddinHostSockets()) Hux::SendAddinFrame(path, frameCode, utf8);
}

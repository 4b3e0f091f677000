#pragma once
// The add-in bridge: where other programs of the client (the add-in, a second copy of the client) hand
// commands to the application, and how the application answers the add-in.
//
// Inbound, the bridge listens on the local socket named after the window class (hux/addin_socket.h): only
// peers of the same user are taken, each frame's code turns into an IPC command kind and the UTF-8 text into
// a wide text, and the command runs on the main thread. Codes 1 to 4 and 6 to 9 are commands (3 is kind 0,
// 4 is kind 3); 5, 0 and codes above 9 are ignored. Outbound, a frame goes to the add-in host named by a
// window text (its decimal id), else to every add-in host socket.

#include <memory>

#include "hux/addin_socket.h"
#include "hux/cstring.h"

class IFNPTAppIPCSink;

class ZARAppIPCWindow {
 public:
  ZARAppIPCWindow();
  virtual ~ZARAppIPCWindow();
  ZARAppIPCWindow(const ZARAppIPCWindow&) = delete;
  ZARAppIPCWindow& operator=(const ZARAppIPCWindow&) = delete;

  // Keeps the sink and opens the bridge for the window class; 1 (the bridge may still be closed when its
  // socket could not be made, as a window that could not be created).
  int Init(IFNPTAppIPCSink* sink, const Hux::CStringW& windowClassName);
  void Uninit();
  bool IsOpen() const { return sink_ != nullptr; }
  bool IsListening() const { return server_.IsListening(); }
  Hux::AddinSocketServer& Server() { return server_; }

  // The window procedure's handling of one command on the main thread: 1 without a registered bridge or
  // sink, else 0 (also for an ignored code).
  static int DispatchCommand(uint32_t code, const std::string& utf8Text);
  // The kind an inbound code stands for; -1 when the code is ignored.
  static int KindOfCode(uint32_t code);

 private:
  IFNPTAppIPCSink* sink_ = nullptr;
  Hux::AddinSocketServer server_;
};

// Sends one command to the add-in: to the host named by `windowText` (a decimal id) when it answers, else
// to every add-in host.
void SendToOutlookPluginWindow(int code, const Hux::CStringW& text, const Hux::CStringW& windowText);

#pragma once
// The application's member for the link to the Outlook add-in. It keeps only the sink it is handed: the
// add-in bridge (app_ipc_window.h) carries the traffic both ways.

class IFNPTAppIPCSink;

class COutlookIPC {
 public:
  void SetSink(IFNPTAppIPCSink* sink) { sink_ = sink; }

 private:
  IFNPTAppIPCSink* sink_ = nullptr;
};

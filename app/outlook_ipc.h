#pragma once
// The link to the Outlook add-in; it reports nothing back in this build.

class IFNPTAppIPCSink;

class COutlookIPC {
 public:
  void SetSink(IFNPTAppIPCSink* sink) { sink_ = sink; }

 private:
  IFNPTAppIPCSink* sink_ = nullptr;
};

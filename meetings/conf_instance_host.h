#pragma once
// What a meeting instance needs of the application besides its sink: the UI sink, the partner edition's
// start hook, a setting, the meeting manager and the video-process marks. The application object installs it; tests
// install a double. Without one installed, each of these is skipped (or reads as empty or 0).

#include "hux/cstring.h"

class CQVXConfInstance;
class IQVPTAppUISink;

class IConfInstanceHost {
 public:
  virtual IQVPTAppUISink* GetUISink() = 0;  // 0
  // Partner hook 26: the meeting process announced its start.
  virtual void RunConfStartHook(CQVXConfInstance* instance) = 0;  // 1
  // The social network's chat domain that completes bare participant ids.
  virtual Hux::CStringW GetChatDomain() = 0;  // 2
  // The elevated-launch library was found broken.
  virtual int IsElevatorBroken() = 0;  // 3
  // The meeting process ended as it should (it did not crash).
  virtual void MarkVideoProcessExitCorrectly() = 0;  // 4
  // The meeting manager's Outlook free/busy sync; 0 when there is no meeting manager.
  virtual int SetSyncOutlookFreeBusy(int on) = 0;  // 5

 protected:
  ~IConfInstanceHost() = default;
};

// Not owned; null to remove.
void SetConfInstanceHost(IConfInstanceHost* host);
IConfInstanceHost* GetConfInstanceHost();

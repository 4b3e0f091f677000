#pragma once

// What the meeting-process code asks of the application object. The application implements it (its own
// operations of the same names answer), so this folder never reaches up into the application's headers.

class CKLPTMeetingMgr;

class IConfAppServices {
 public:
  virtual CKLPTMeetingMgr* GetMeetingMgr() = 0;
  virtual int IsMessengerEnabled() = 0;
  virtual int HasUsableAccount() = 0;

 protected:
  ~IConfAppServices() = default;
};

// The running application, or null before it exists and after it is gone.
IConfAppServices* GetConfAppServices();

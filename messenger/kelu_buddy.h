#pragma once
// A messenger contact as the user interface and the application read it. The data store owns the objects;
// callers hold plain pointers. Places in interface order; the later places arrive with the buddy model.

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluBuddy {
 public:
  virtual Hux::CStringW GetJid() const = 0;          // 0
  virtual Hux::CStringW GetEmail() const = 0;        // 1
  virtual Hux::CStringW GetPhoneNumber() const = 0;  // 2
  virtual Hux::CStringW GetDisplayName() const = 0;  // 3
  virtual Hux::CStringW GetFirstName() const = 0;    // 4
  virtual Hux::CStringW GetLastName() const = 0;     // 5
  virtual Hux::CStringW GetScreenName() const = 0;   // 6
  virtual int HasLocalAvatar() = 0;                  // 7
  // Empty when the file is gone.
  virtual Hux::CStringW GetLocalAvatarPath() = 0;  // 8
  virtual int GetPresence() const = 0;             // 9
  virtual Hux::CStringW GetSignature() const = 0;  // 10
  virtual int IsOnMobileDevice() const = 0;        // 11
  virtual int IsOnPc() const = 0;                  // 12
  virtual int IsOnPad() const = 0;                 // 13
  virtual int IsContactType1() const = 0;          // 14
  virtual int IsContactType4() const = 0;          // 15
  virtual int IsContactType0() const = 0;          // 16
  virtual int GetVCardState() const = 0;           // 17
  virtual Hux::CStringW GetLargeAvatarPath() = 0;  // 18

 protected:
  ~IKeluBuddy() = default;
};

}  // namespace ns_kelu_messager

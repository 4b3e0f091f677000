#pragma once
// A messenger contact as the user interface and the messenger read it: a stored buddy or the signed-in
// user shaped as one. The data store owns the objects; callers hold plain pointers until the store drops
// them (removal, sign-out). Operations in interface place order.

#include <cstdint>
#include <vector>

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
  virtual Hux::CStringW GetAvatarUrl() const = 0;  // 19
  virtual int GetE2EModeWith(int mode) const = 0;  // 20
  virtual int HasE2EPolicy() const = 0;            // 21
  virtual int HasOnlineE2EPolicy() const = 0;      // 22
  virtual int IsListed() const = 0;                // 23
  // The keyword is expected in lower case.
  virtual int MatchesKeyword(const Hux::CStringW& keyword) const = 0;  // 24
  // Sets the sort priority as a side effect.
  virtual int MatchesNameParts(const std::vector<Hux::CStringW>& words, int withPhone) = 0;  // 25
  virtual int GetSortPriority() const = 0;                                                  // 26
  virtual int IsPresenceOverridden() const = 0;                                             // 27
  virtual Hux::CStringW GetTextA() const = 0;                                               // 28
  virtual int64_t GetTime64() const = 0;                                                    // 29
  virtual Hux::CStringW GetTextB() const = 0;                                               // 30
  virtual Hux::CStringW GetTextC() const = 0;                                               // 31
  virtual Hux::CStringW GetTextD() const = 0;                                               // 32
  virtual Hux::CStringW GetProfileText8() const = 0;                                        // 33

 protected:
  ~IKeluBuddy() = default;
};

class IKeluBuddyExt : public IKeluBuddy {
 public:
  virtual int64_t GetDeviceListSyncTime() const = 0;              // 34
  virtual Hux::CStringW GetDeviceListVersion() const = 0;         // 35
  virtual void SetProfileText8(const Hux::CStringW& text) = 0;    // 36
  virtual void SetPhoneNumber(const Hux::CStringW& number) = 0;  // 37

 protected:
  ~IKeluBuddyExt() = default;
};

}  // namespace ns_kelu_messager

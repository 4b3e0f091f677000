/*
 * Gives read-only access to the data of a signed-in account through one abstract class that stores
 * nothing itself. A reader calls the operations one by one: texts and numbers come back by value,
 * while lists and records come back as pointers to const that are read in place. The number at the
 * end of each declaration is its position, running from 0 to 85 without a gap, and both the
 * implementing and the calling side depend on that order. The constant after the class gives the
 * length of the one raw block, which travels without a size.
 */
#pragma once
// The web-service module's profile of the signed-in user, handed over with a login result and with
// fetched or updated profiles. Read by the place of its operations; the module keeps no pointer to it.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qv_webservice/web_service_records.h"

// The order of the declarations is part of the contract, because a virtual call is bound to its
// position. Putting a new operation between 5 and 6 would move GetKeyText from 6 to 7, and a
// caller built against the older order would then reach the wrong one. The destructor is not
// virtual and takes no position.
class HUX_API IQVXLoginProfile {
 public:
  using Value = QV_webservice::Value;

  // Pure like the rest of the class, so a concrete profile has to define even the OpNN places; the
  // OpNN places of MeetingItem have a body instead.
  virtual Value Op0() const = 0;                                           // 0
  virtual Hux::CStringW GetDisplayName() const = 0;                        // 1
  virtual Hux::CStringW GetUserId() const = 0;                             // 2
  virtual Hux::CStringW GetEmail() const = 0;                              // 3
  virtual Hux::CStringW GetAvatarUrl() const = 0;                          // 4
  virtual Hux::CStringW GetAccountText5() const = 0;                       // 5
  virtual Hux::CStringW GetKeyText() const = 0;                            // 6
  virtual int32_t GetUserType() const = 0;                                 // 7
  // Several settings share one text, so a caller has to split it at ';' and then at '=': "a=1;b=2"
  // gives two settings.
  virtual Hux::CStringW GetSettingsText() const = 0;                       // 8: "key=value;..." server settings
  virtual Hux::CStringW GetLoginToken() const = 0;                         // 9: saved e-mail or SSO token
  virtual Hux::CStringW GetWebTokenA() const = 0;                          // 10
  virtual Hux::CStringW GetWebTokenB() const = 0;                          // 11
  virtual Hux::CStringW GetAccountText12() const = 0;                      // 12
  virtual int32_t GetAccountValue13() const = 0;                           // 13
  virtual int32_t GetAccountValue14() const = 0;                           // 14
  virtual int32_t GetAccountType() const = 0;                              // 15
  virtual int32_t GetAccountValue16() const = 0;                           // 16
  virtual int32_t GetLoginType() const = 0;                                // 17
  virtual Hux::CStringW GetAccountText18() const = 0;                      // 18
  virtual Hux::CStringW GetProfileText19() const = 0;                      // 19
  virtual Value Op20() const = 0;                                          // 20
  virtual Value Op21() const = 0;                                          // 21
  virtual Hux::CStringW GetAccountText22() const = 0;                      // 22
  virtual int64_t GetProfileValue23() const = 0;                           // 23
  virtual Hux::CStringW GetProfileText24() const = 0;                      // 24
  virtual Hux::CStringW GetFirstName() const = 0;                          // 25
  virtual Hux::CStringW GetLastName() const = 0;                           // 26
  virtual int32_t GetAccountValue27() const = 0;                           // 27
  virtual Hux::CStringW GetNameText() const = 0;                           // 28
  virtual Hux::CStringW GetTokenText29() const = 0;                        // 29
  virtual Hux::CStringW GetMessengerJid() const = 0;                       // 30
  virtual Hux::CStringW GetXmppUserId() const = 0;                         // 31
  virtual Hux::CStringW GetProfileText32() const = 0;                      // 32
  virtual Hux::CStringW GetProfileText33() const = 0;                      // 33
  virtual Hux::CStringW GetProfileText34() const = 0;                      // 34
  virtual Hux::CStringW GetGoogleAccessToken() const = 0;                  // 35
  // A length of time, not a point in time: 3600 means one hour, counted from a moment the caller
  // must know from elsewhere.
  virtual int32_t GetGoogleTokenLifetime() const = 0;                      // 36: seconds
  virtual Hux::CStringW GetProfileText37() const = 0;                      // 37
  virtual Hux::CStringW GetProfileText38() const = 0;                      // 38
  virtual Hux::CStringW GetProfileText39() const = 0;                      // 39
  virtual Hux::CStringW GetRegisteredPhone() const = 0;                    // 40
  virtual Hux::CStringW GetPhoneCountryCode() const = 0;                   // 41
  virtual Hux::CStringW GetPhoneText42() const = 0;                        // 42
  virtual Hux::CStringW GetProfileText43() const = 0;                      // 43
  virtual int32_t GetProfileFlag44() const = 0;                            // 44
  // The digit in the name is not the position, and the words are not all together: 1, 2, 5, 6 and
  // 7 sit at 45 to 49, while 3 and 4 sit at 77 and 78. Each has 64 bits, so keeping one in an
  // int32_t would lose its upper half.
  virtual int64_t GetOptionWord1() const = 0;                              // 45
  virtual int64_t GetOptionWord2() const = 0;                              // 46
  virtual int64_t GetOptionWord5() const = 0;                              // 47
  virtual int64_t GetOptionWord6() const = 0;                              // 48
  virtual int64_t GetOptionWord7() const = 0;                              // 49
  virtual Hux::CStringW GetProfileText50() const = 0;                      // 50
  virtual Value Op51() const = 0;                                          // 51
  virtual Hux::CStringW GetProfileText52() const = 0;                      // 52
  // Lent to the caller: the class has no operation to give it back, so it must not be deleted. The
  // same holds for the other pointers returned here. A pointer return can be null, so test it
  // before use.
  virtual const QV_webservice::WebList* GetProfileList53() const = 0;      // 53
  virtual Hux::CStringW GetKwText54() const = 0;                           // 54
  virtual Hux::CStringW GetKwText55() const = 0;                           // 55
  virtual Hux::CStringW GetKwText56() const = 0;                           // 56
  virtual Hux::CStringW GetKwText57() const = 0;                           // 57
  virtual Hux::CStringW GetCallInAreaCode() const = 0;                     // 58
  virtual Value Op59() const = 0;                                          // 59
  virtual Value Op60() const = 0;                                          // 60
  virtual const QV_webservice::WebList* GetProfileList61() const = 0;      // 61
  virtual Hux::CStringW GetProfileText62() const = 0;                      // 62
  virtual int32_t GetProfileValue63() const = 0;                           // 63
  virtual const ProfileRecord64* GetProfileRecord64() const = 0;           // 64
  virtual const QV_webservice::WebList* GetProfileList65() const = 0;      // 65
  virtual Value Op66() const = 0;                                          // 66
  virtual const RoomSystemInfo* GetRoomSystemInfo() const = 0;             // 67
  virtual Hux::CStringW GetProfileText68() const = 0;                      // 68
  virtual Hux::CStringW GetProfileText69() const = 0;                      // 69
  // The caller supplies the string, and it is the one 8-bit text here. The signature does not tell
  // what is left in it when there is nothing to write, so pass a fresh, empty string.
  virtual void ReadNarrowText70(Hux::CStringA& out) const = 0;             // 70: written in place
  virtual Value Op71() const = 0;                                          // 71
  virtual int32_t GetProfileValue72() const = 0;                           // 72
  // No items can show up as a null pointer or as an empty vector, so test the pointer before
  // asking for the size.
  virtual const std::vector<ProfileItem73>* GetProfileList73() const = 0;  // 73
  // Only the address is returned. Take the length from kProfileBlock74Size, which makes 63 the
  // last valid index; sizeof on the result would give the size of a pointer.
  virtual const uint8_t* GetProfileBlock74() const = 0;                    // 74: 64 bytes, or null
  virtual const QV_webservice::WebListEntry* GetPolicyRecord() const = 0;  // 75
  virtual Value Op76() const = 0;                                          // 76
  virtual int64_t GetOptionWord3() const = 0;                              // 77
  virtual int64_t GetOptionWord4() const = 0;                              // 78
  virtual Hux::CStringW GetTokenText79() const = 0;                        // 79
  virtual Hux::CStringW GetKwText80() const = 0;                           // 80
  virtual Hux::CStringW GetProfileText81() const = 0;                      // 81
  virtual Value Op82() const = 0;                                          // 82
  virtual Value Op83() const = 0;                                          // 83
  virtual Hux::CStringW GetProfileText84() const = 0;                      // 84
  virtual int32_t GetProfileValue85() const = 0;                           // 85

 protected:
  // Protected, so deleting a profile through this interface does not compile and its lifetime
  // stays with the implementing side.
  ~IQVXLoginProfile() = default;
};

// Size of the block of operation 74.
constexpr int kProfileBlock74Size = 64;

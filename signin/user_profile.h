/*
 * Declares two abstract views of one profile object, the wider one extending the narrower. Callers
 * reach the operations through the virtual table, so the declaration order is a binary contract:
 * the base class fills places 0 to 21 and the derived class continues at 22. Results come back in
 * three ways, as references into the profile, as strings by value, or through output parameters
 * with an int result. Neither interface lets its holder destroy the object.
 */
#pragma once
// The signed-in user's profile as the user interface, the application and the messenger read it.
// Operations in table order (the trailing comment is the place); the user-interface module relies
// on it. A reference result stays valid as long as the object behind the interface lives.

#include <array>
#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/web_service_records.h"

using ProfileBlock74 = std::array<uint8_t, 64>;

// An operation added here would shift the whole derived table as well: one placed after 21 would
// push GetShortName from 22 to 23, and modules built against the old order would call the wrong
// entry.
class IKeluUserKWInfo {
 public:
  // The const reference stops the caller from changing the text but does not freeze it; a caller
  // that needs a lasting snapshot must copy the string.
  virtual const Hux::CStringW& GetProfileText32() = 0;      // 0
  virtual const Hux::CStringW& GetProfileText33() = 0;      // 1
  virtual const Hux::CStringW& GetProfileText43() = 0;      // 2
  virtual const Hux::CStringW& GetPrimaryKWText() = 0;      // 3
  virtual const ProfileRecord64& GetProfileRecord64() = 0;  // 4
  virtual const RoomSystemInfo& GetKWInfoRecord() = 0;      // 5
  virtual int HasGoogleAccessToken() = 0;                   // 6
  // Yes and no travel as int. GetGoogleLinkedString in the account manager compares the result of
  // an operation of this name with exactly 1, so another non-zero value would not count as yes
  // there.
  virtual int HasKWAccount() = 0;                           // 7
  virtual const Hux::CStringW& GetKWText2() = 0;            // 8
  virtual const Hux::CStringW& GetKWText3() = 0;            // 9
  virtual const Hux::CStringW& GetKWText4() = 0;            // 10
  virtual const Hux::CStringW& GetKWText5() = 0;            // 11
  virtual const Hux::CStringW& GetProfileText12() = 0;      // 12
  virtual int IsOption1Bit40Clear() = 0;                    // 13
  virtual int IsOption1Bit43Set() = 0;                      // 14
  virtual int IsOption1Bit58Set() = 0;                      // 15
  virtual const Hux::CStringW& GetProfileText68() = 0;      // 16
  virtual const Hux::CStringW& GetProfileText69() = 0;      // 17
  // The 64-byte size is part of the type, so no length is passed. The bytes are raw data: a zero
  // among them does not mark an end.
  virtual const ProfileBlock74& GetProfileBlock74() = 0;    // 18
  virtual int64_t GetOptionWord3() = 0;                     // 19
  // The word is signed. Cast it to uint64_t before shifting out a bit, as GetGoogleLinkedString
  // does with its own option word; bit n has the value 1 shifted left by n, so bit 4 is 16.
  virtual int64_t GetOptionWord4() = 0;                     // 20
  virtual const Hux::CStringW& GetTokenRecordText3() = 0;   // 21

 protected:
  // Protected and not virtual: deleting through this interface does not compile, and the
  // destructor takes no place in the table, so the numbering runs on without a gap.
  ~IKeluUserKWInfo() = default;
};

// Single inheritance keeps the base operations first in the same table. A second base class or a
// reordered one would change the layout that callers were built against.
class IQVXPTUserProfile : public IKeluUserKWInfo {
 public:
  // Returned by value, so the caller owns this string and may keep it after the profile object is
  // gone. Changing it to a reference, or the reverse elsewhere, alters how the result is passed
  // and breaks built callers even though the place stays the same.
  virtual Hux::CStringW GetShortName() = 0;                                                       // 22
  virtual Hux::CStringW GetUserId() = 0;                                                          // 23
  virtual Hux::CStringW GetAccountText12() = 0;                                                   // 24
  virtual int GetAccountType() = 0;                                                               // 25
  virtual Hux::CStringW GetLoginName() = 0;                                                       // 26
  virtual Hux::CStringW GetLargeAvatarUrl() = 0;                                                  // 27
  virtual Hux::CStringW GetSmallAvatarUrl() = 0;                                                  // 28
  virtual Hux::CStringW GetLocalAvatarFile() = 0;                                                 // 29
  virtual Hux::CStringW GetLoginKey() = 0;                                                        // 30
  virtual int GetLoginType() = 0;                                                                 // 31
  virtual Hux::CStringW GetFirstName() = 0;                                                       // 32
  virtual Hux::CStringW GetLastName() = 0;                                                        // 33
  virtual Hux::CStringW GetTokenRecordText1() = 0;                                                // 34
  virtual int64_t GetProfileValue23() = 0;                                                        // 35
  // The int parameter here and in the next operation belongs to the call's signature. Callers have
  // to pass it, and dropping it would break modules already built, whatever an implementation does
  // with the value.
  virtual Hux::CStringW GetDisplayName(int ignored) = 0;                                          // 36
  virtual Hux::CStringW GetLocalAvatarPath(int ignored) = 0;                                      // 37
  virtual int GetProfileFlag44() = 0;                                                             // 38
  // The names differ in sense, Clear here and Set in the next one, so code that swaps one test for
  // another must also check whether its condition has to be inverted.
  virtual int IsOption1Bit24Clear() = 0;                                                          // 39
  virtual int IsOption1Bit25Set() = 0;                                                            // 40
  virtual int IsOption2Bit31Set() = 0;                                                            // 41
  virtual int IsOption1Bit42Set() = 0;                                                            // 42
  virtual int64_t GetOptionWord1() = 0;                                                           // 43
  virtual int64_t GetOptionWord2() = 0;                                                           // 44
  virtual int64_t GetOptionWord5() = 0;                                                           // 45
  virtual int64_t GetOptionWord6() = 0;                                                           // 46
  virtual int64_t GetOptionWord7() = 0;                                                           // 47
  virtual int64_t GetOption2Bit6Mask() = 0;                                                       // 48
  virtual const QV_webservice::WebList& GetProfileList65() = 0;                                   // 49
  virtual const Hux::CStringW& GetProfileText24() = 0;                                            // 50
  virtual const Hux::CStringW& GetProfileText50() = 0;                                            // 51
  // A setter among the getters. Its result follows the lifetime rule for references, so an
  // implementation must not hand back `text` itself, which may be a temporary that dies at the end
  // of the caller's statement.
  virtual const Hux::CStringW& SetProfileText50(const Hux::CStringW& text) = 0;                   // 52
  virtual int IsOption1Bit34WithBit25() = 0;                                                      // 53
  virtual int IsOption1Bit33Set() = 0;                                                            // 54
  virtual int IsOption1Bit22Set() = 0;                                                            // 55
  virtual int IsOption1Bit23Set() = 0;                                                            // 56
  virtual int IsOption1Bit26Set() = 0;                                                            // 57
  // The code arrives in `out`, which must be a named string of the caller's because a temporary
  // does not bind to a non-const reference. The int is a separate result, not the code.
  virtual int MakeRandomCode(Hux::CStringW& out) = 0;                                             // 58
  virtual int IsOption1Bit35Set() = 0;                                                            // 59
  virtual int IsOption1Bit36Set() = 0;                                                            // 60
  virtual int IsOption1Bit37Set() = 0;                                                            // 61
  virtual int IsOption1Bit38Set() = 0;                                                            // 62
  virtual int IsOption1Bit19Set() = 0;                                                            // 63
  virtual const Hux::CStringW& GetProfileText52() = 0;                                            // 64
  virtual const QV_webservice::WebList& GetProfileListC() = 0;                                    // 65
  // Takes the whole list, so changing one entry means copying the list from GetProfileListC,
  // editing the copy and passing it back; the getter's const reference cannot be edited in place.
  virtual const QV_webservice::WebList& SetProfileListC(const QV_webservice::WebList& list) = 0;  // 66
  virtual const QV_webservice::WebList& GetProfileListD() = 0;                                    // 67
  virtual const QV_webservice::WebList& SetProfileListD(const QV_webservice::WebList& list) = 0;  // 68
  virtual const Hux::CStringW& GetProfileText58() = 0;                                            // 69
  virtual const Hux::CStringW& GetProfileText62() = 0;                                            // 70
  virtual int GetProfileValue72() = 0;                                                            // 71
  virtual int GetProfileValue72Minutes() = 0;                                                     // 72
  virtual int GetProfileList73Count() = 0;                                                        // 73
  // Works together with GetProfileList73Count: the list itself is not handed out, and each call
  // deals with one entry through the caller's `item`. Check the int result before using the item,
  // and take the count afresh for each pass instead of keeping it.
  virtual int GetProfileList73Item(int index, ProfileItem73& item) = 0;                           // 74
  // The only narrow string in this interface. Its type does not name an encoding, so a caller that
  // joins it with the wide texts has to convert it deliberately.
  virtual int GetProfileNarrowText70(Hux::CStringA& text) = 0;                                    // 75
  virtual int IsOption1Bit51ClearUnlessOption2Bit39() = 0;                                        // 76
  virtual int IsOption1Bit28SetUnlessOption2Bit39() = 0;                                          // 77
  virtual int IsOption1Bit5Set() = 0;                                                             // 78
  virtual int IsOption1Bit30Set() = 0;                                                            // 79
  virtual const Hux::CStringW& GetProfileText81() = 0;                                            // 80
  virtual int IsOption2Bit45Set() = 0;                                                            // 81
  virtual int IsOption1Bit63Set() = 0;                                                            // 82
  virtual int IsOption2Bit53Clear() = 0;                                                          // 83
  // By value again, between neighbours that return references; code that handles these texts alike
  // should not assume one lifetime for all of them.
  virtual Hux::CStringW GetProfileText40() = 0;                                                   // 84
  virtual const Hux::CStringW& GetProfileText84() = 0;                                            // 85
  // The last place in the table. A new operation declared after this one would take 87 and leave 0
  // to 86 where built callers expect them.
  virtual int GetProfileValue85() = 0;                                                            // 86

 protected:
  // Holders of this pointer borrow the profile as well: its lifetime is managed by whoever holds
  // the concrete object.
  ~IQVXPTUserProfile() = default;
};

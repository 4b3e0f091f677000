/*
 * Gives callers an abstract view of two packed flag words, selected single bits of them, an idle
 * time in minutes and the login filter. In CQVPTDataHelper the whole-word setters change only the
 * value in memory, while the single-bit setters also ask for a save.
 */
#pragma once
// General client settings as the user interface reads and changes them.

#include <cstdint>

class LoginDomainFilter;

// The trailing numbers follow the declaration order, 0 to 29. Inserting or moving a function
// shifts the virtual table for separately built callers.
class IQVPTSettingHelper {
 public:
  virtual int Reserved0() = 0;                            // 0
  virtual void SetGeneralSettings(uint32_t value) = 0;    // 1
  virtual uint32_t GetGeneralSettings() const = 0;        // 2
  virtual void SetGeneralSettingsEx(uint32_t value) = 0;  // 3
  virtual uint32_t GetGeneralSettingsEx() const = 0;      // 4
  // Bit getters answer 1 or 0, not the mask. With the helper's default 0x241090, bits 4, 7 and 21
  // read 1 and bit 0 reads 0.
  virtual int GetGeneralBit0() const = 0;                 // 5
  virtual int GetGeneralBit1() const = 0;                 // 6
  virtual int GetGeneralBit2() const = 0;                 // 7
  virtual int GetGeneralBit3() const = 0;                 // 8
  virtual int GetGeneralBit21() const = 0;                // 9
  virtual int GetGeneralBit4() const = 0;                 // 10
  virtual int GetGeneralBit20() const = 0;                // 11
  virtual int GetGeneralBit5() const = 0;                 // 12
  virtual int GetGeneralBit7() const = 0;                 // 13
  // Any nonzero flag sets the bit; zero clears it.
  virtual void SetGeneralBit14(int flag) = 0;             // 14
  virtual int GetGeneralBit14() const = 0;                // 15
  virtual void SetGeneralBit17(int flag) = 0;             // 16
  virtual int GetGeneralBit17() const = 0;                // 17
  virtual void SetGeneralBit19(int flag) = 0;             // 18
  virtual int GetGeneralBit19() const = 0;                // 19
  virtual void SetGeneralBit25(int flag) = 0;             // 20
  virtual int GetGeneralBit25() const = 0;                // 21
  virtual void SetGeneralBit26(int flag) = 0;             // 22
  virtual int GetGeneralBit26() const = 0;                // 23
  virtual int Reserved24() = 0;                           // 24
  virtual int Reserved25() = 0;                           // 25
  virtual int GetGeneralExBit0() const = 0;               // 26
  virtual int GetIdleMinutes() const = 0;                 // 27
  virtual void SetIdleMinutes(int minutes) = 0;           // 28
  virtual LoginDomainFilter* GetLoginPolicy() = 0;        // 29

 protected:
  // Protected and not virtual, so nobody can delete the object through this interface.
  ~IQVPTSettingHelper() = default;
};

#pragma once
// The phone's address book as the contacts helper keeps it, and the store it lives in.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

struct AddressBookEntry {
  Hux::CStringW name;
  Hux::CStringW phone;
  bool operator==(const AddressBookEntry&) const = default;
};

namespace kelu_data {

class HUX_API IKeluAddressBookBuddyData {
 public:
  virtual ~IKeluAddressBookBuddyData() = default;
  virtual Hux::CStringW GetOwnNumber() = 0;
  virtual Hux::CStringW GetRegisteredNumber() = 0;
  virtual void SetState(int64_t value) = 0;
  // Nonzero when accepted.
  virtual int ApplyValue(int64_t value) = 0;
  virtual void StoreRegisteredNumber(const Hux::CStringW& number, const Hux::CStringW& extraText) = 0;
  // Nonzero when saved; starts a new upload at the first entry.
  virtual int SaveEntries(const std::vector<AddressBookEntry>& entries) = 0;
  // The next at most max entries not yet handed out; nonzero when it worked (an empty batch ends the upload).
  virtual int NextUploadBatch(int max, std::vector<AddressBookEntry>& out) = 0;
  virtual void ApplyMatchResults(int64_t value1, int64_t value2) = 0;
  virtual int GetEntryCount() = 0;
  virtual const AddressBookEntry* GetEntryAt(int index) = 0;
  virtual Hux::CStringW GetOwnNumberForMessenger() = 0;
  virtual void SetOwnerContext(const Hux::CStringW& text) = 0;
};

}  // namespace kelu_data

namespace Hux {

// The process's address-book store; null until the host installs one. Not owned.
HUX_API kelu_data::IKeluAddressBookBuddyData* GetKeluAddressBookBuddyData();
HUX_API void HostInstallKeluAddressBookBuddyData(kelu_data::IKeluAddressBookBuddyData* store);

}  // namespace Hux

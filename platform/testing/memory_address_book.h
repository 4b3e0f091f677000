/*
 * Serves an address book from public fields that a test can fill and inspect directly. SaveEntries
 * replaces the list and rewinds the upload cursor, and NextUploadBatch then hands the list out in
 * slices. Match results and owner texts pile up in call order.
 */
#pragma once
// Address-book store for tests: the entries, the registered number and the match results in memory.

#include <algorithm>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "kelu_data/address_book_data.h"

namespace hux_test {

class MemoryAddressBook : public kelu_data::IKeluAddressBookBuddyData {
 public:
  std::vector<AddressBookEntry> entries;
  size_t next = 0;
  Hux::CStringW registered;
  Hux::CStringW own = u"+1555000";
  std::vector<std::pair<int64_t, int64_t>> matches;
  // Every text handed over as the owner's, in order.
  std::vector<Hux::CStringW> ownerContexts;

  Hux::CStringW GetOwnNumber() override { return own; }
  Hux::CStringW GetRegisteredNumber() override { return registered; }
  void SetState(int64_t) override {}
  int ApplyValue(int64_t v) override { return v > 0; }
  void StoreRegisteredNumber(const Hux::CStringW& number, const Hux::CStringW&) override { registered = number; }
  int SaveEntries(const std::vector<AddressBookEntry>& e) override {
    entries = e;
    next = 0;
    return 1;
  }
  int NextUploadBatch(int max, std::vector<AddressBookEntry>& out) override {
    // With 5 entries and max 2, successive calls give 2, 2, 1 and then 0 entries, each answering
    // 1, so the end shows only as an empty batch. A test that shortens entries by hand must also
    // reset next, which may not pass the list's size.
    const size_t end = std::min(entries.size(), next + static_cast<size_t>(max));
    out.assign(entries.begin() + static_cast<long>(next), entries.begin() + static_cast<long>(end));
    next = end;
    return 1;
  }
  void ApplyMatchResults(int64_t a, int64_t b) override { matches.emplace_back(a, b); }
  int GetEntryCount() override { return static_cast<int>(entries.size()); }
  // The pointer leads into the vector, so it must not be used after entries is replaced or grows.
  const AddressBookEntry* GetEntryAt(int i) override {
    return i >= 0 && i < GetEntryCount() ? &entries[static_cast<size_t>(i)] : nullptr;
  }
  Hux::CStringW GetOwnNumberForMessenger() override { return own; }
  void SetOwnerContext(const Hux::CStringW& text) override { ownerContexts.push_back(text); }
};

}  // namespace hux_test

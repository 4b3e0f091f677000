/*
 * Carries out the phone-number requests: register, verify, unregister and match. RunPhoneCommand
 * checks the request and its word count, makes sure an address book is installed, then calls the
 * application's contacts helper and prints its result code. The book has to be in place before the
 * helper is used, since matching and unregistering both work on it.
 */
#include "tools/kchat-host/phone_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "kelu_data/address_book_data.h"
#include "platform/testing/memory_address_book.h"
#include "scheduling/ab_contacts_helper.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/result_text.h"

namespace {

// The host has no device address book: the entries a match names and the registered number are kept here,
// installed at the first phone request (unregistering clears the number the book holds, so it needs the book
// as much as a match does).
kelu_data::IKeluAddressBookBuddyData* AddressBook() {
  // Static because the installed pointer is used long after this function returns. A book that is
  // already installed is kept, so later calls change nothing.
  static hux_test::MemoryAddressBook book;
  if (!Hux::GetKeluAddressBookBuddyData()) Hux::HostInstallKeluAddressBookBuddyData(&book);
  return Hux::GetKeluAddressBookBuddyData();
}

}  // namespace

bool RunPhoneCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() < 2 || words[0] != "phone") return false;
  const std::string& request = words[1];
  const bool known = (request == "register" && (words.size() == 4 || words.size() == 5)) ||
                     (request == "verify" && words.size() == 4) || (request == "unregister" && words.size() == 2) ||
                     (request == "match" && words.size() >= 3);
  if (!known) {
    out << UsageLine("phone") << std::endl;
    return true;
  }
  // Called for its side effect; a line refused above does not install the book.
  AddressBook();
  IKeluABContactsHelper* helper = api ? api->GetABContactsHelper() : nullptr;
  if (!helper) {
    out << "host: phone " << request << " -> " << Word("no address-book helper") << std::endl;
    return true;
  }
  // A missing word becomes an empty string, so "register" with four words passes an empty third
  // argument.
  auto wide = [&words](size_t i) { return i < words.size() ? Hux::FromUtf8(words[i]) : Hux::CStringW(); };
  int result = 0;
  if (request == "register") {
    result = helper->RegisterPhoneNumber(wide(2), wide(3), wide(4));
  } else if (request == "verify") {
    result = helper->VerifyPhoneNumber(wide(2), wide(3), 0);
  } else if (request == "unregister") {
    result = helper->UnregisterPhoneNumber(0, 0);
  } else {
    std::vector<AddressBookEntry> entries;
    for (size_t i = 2; i < words.size(); ++i) {
      const size_t eq = words[i].find('=');
      // Both sides of the first equals sign must be non-empty: "desk=5551" has it at index 4,
      // giving the name "desk" and the number "5551". Further equals signs stay in the number. One
      // bad entry returns before the upload, so none of the line's entries are sent.
      if (eq == std::string::npos || eq == 0 || eq + 1 == words[i].size()) {
        out << "host: phone match -> " << Word("bad entry") << " " << words[i] << " (<name>=<number>)" << std::endl;
        return true;
      }
      entries.push_back({Hux::FromUtf8(words[i].substr(0, eq)), Hux::FromUtf8(words[i].substr(eq + 1))});
    }
    result = helper->UploadAddressBook(entries);
  }
  out << "host: phone " << request << " -> " << CodeResult(CodeFamily::kPhone, result) << std::endl;
  return true;
}

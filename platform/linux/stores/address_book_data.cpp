/*
 * Holds the address book store the host installs; the pointer is null until then and is not
 * deleted here.
 */
#include "kelu_data/address_book_data.h"

namespace {
kelu_data::IKeluAddressBookBuddyData* g_store = nullptr;
}

namespace Hux {

kelu_data::IKeluAddressBookBuddyData* GetKeluAddressBookBuddyData() { return g_store; }
void HostInstallKeluAddressBookBuddyData(kelu_data::IKeluAddressBookBuddyData* store) { g_store = store; }

}  // namespace Hux

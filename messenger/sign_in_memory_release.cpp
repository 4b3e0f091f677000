#include "messenger/sign_in_memory_release.h"

#include "hux/heap_trim.h"
#include "hux/log.h"
#include "kelu_data/messenger_db.h"

namespace ns_kelu_messager {

void SignInMemoryRelease::AtRosterIn() {
  if (!armed_) return;
  armed_ = false;
  // The cache's pages first: they go back to the allocator, which then returns them with the rest.
  IMessengerDB* db = store_ ? store_() : nullptr;
  const int64_t cached = db ? db->ReleaseCachedPages() : 0;
  Hux::ReturnFreeHeapToSystem();
  Hux::LogInfo("messenger", "sign-in done: the store's cache (%d KiB) and the allocator's free memory given back",
               static_cast<int>(cached / 1024));
}

}  // namespace ns_kelu_messager

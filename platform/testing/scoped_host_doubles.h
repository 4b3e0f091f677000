#pragma once
// Every store double installed for one test, over a fresh temporary data directory; all are
// uninstalled when the object goes. The main database is in memory; the secret store is real,
// with its key file in the temporary directory.

#include <memory>

#include "hux/main_db.h"
#include "hux/secret_store.h"
#include "memory_app_context.h"
#include "memory_app_prop_data.h"
#include "memory_registry.h"
#include "scoped_data_dir.h"

namespace hux_test {

class ScopedHostDoubles {
 public:
  ScopedHostDoubles();
  ~ScopedHostDoubles();
  ScopedHostDoubles(const ScopedHostDoubles&) = delete;
  ScopedHostDoubles& operator=(const ScopedHostDoubles&) = delete;

  ScopedDataDir dataDir;
  std::unique_ptr<Hux::MainDB> mainDb;
  MemoryAppPropData propData;
  MemoryAppContext appContext;
  MemoryRegistry registry;
  std::unique_ptr<Hux::SecretStore> secrets;
};

}  // namespace hux_test

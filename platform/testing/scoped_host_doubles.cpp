/*
 * Installs its own members as the host's stores and uninstalls them in reverse in the destructor
 * body, which runs before the members are destroyed, so no installed pointer dangles.
 */
#include "scoped_host_doubles.h"

#include "hux/app_context.h"
#include "hux/registry.h"
#include "kelu_data/app_prop_data.h"

namespace hux_test {

// dataDir is declared first, so the temporary folder is already chosen when OpenDefault runs.
ScopedHostDoubles::ScopedHostDoubles() : mainDb(Hux::MainDB::OpenInMemory()), secrets(Hux::SecretStore::OpenDefault()) {
  Hux::HostInstallMainDB(mainDb.get());
  Hux::HostInstallKeluAppPropData(&propData);
  Hux::HostInstallAppContext(&appContext);
  platform::HostInstallRegistry(&registry);
  Hux::HostInstallSecretStore(secrets.get());
}

ScopedHostDoubles::~ScopedHostDoubles() {
  Hux::HostInstallSecretStore(nullptr);
  platform::HostInstallRegistry(nullptr);
  Hux::HostInstallAppContext(nullptr);
  Hux::HostInstallKeluAppPropData(nullptr);
  Hux::HostInstallMainDB(nullptr);
}

}  // namespace hux_test

/*
 * Opens the stores a host needs, installs each as the process-wide instance and takes them down
 * again in the destructor. The app property and meeting history stores work on the main database,
 * so it is opened first and must outlive them. The returned object owns the stores; the installed
 * pointers are valid only while it lives.
 */
#include "hux/host_stores.h"

#include "hux/app_context.h"
#include "hux/data_dir.h"
#include "hux/file.h"
#include "hux/main_db.h"
#include "hux/registry.h"
#include "hux/secret_store.h"
#include "kelu_data/app_prop_data.h"
#include "kelu_data/meeting_history_data.h"

namespace Hux {

HostStores::HostStores() = default;

std::unique_ptr<HostStores> HostStores::OpenAndInstall() {
  std::unique_ptr<HostStores> stores(new HostStores());
  stores->mainDb_ = MainDB::OpenDefault();
  stores->secrets_ = SecretStore::OpenDefault();
  stores->registry_ = platform::OpenDefaultRegistry();
  // Checked before the first install, so a partial failure never publishes a store.
  if (!stores->mainDb_ || !stores->secrets_ || !stores->registry_) return nullptr;
  stores->propData_ = kelu_data::CreateSqliteAppPropData(*stores->mainDb_);
  stores->appContext_ = CreateAppContext(DefaultAppContextPath().c_str(), 0, 0);

  HostInstallMainDB(stores->mainDb_.get());
  HostInstallKeluAppPropData(stores->propData_.get());
  platform::HostInstallRegistry(stores->registry_.get());
  HostInstallSecretStore(stores->secrets_.get());
  HostInstallAppContext(stores->appContext_);
  stores->meetingHistory_ = kelu_data::CreateSqliteMeetingHistoryData(*stores->mainDb_);
  HostInstallMeetingHistoryData(stores->meetingHistory_.get());
  return stores;
}

HostStores::~HostStores() {
  // Each global pointer is cleared only if it is still ours; another instance installed since then
  // stays in place.
  if (GetMeetingHistoryData() == meetingHistory_.get()) HostInstallMeetingHistoryData(nullptr);
  meetingHistory_.reset();
  // Uninstall first: DestroyAppContext does not delete a context that is still the installed one.
  if (GetAppContext() == appContext_) HostInstallAppContext(nullptr);
  DestroyAppContext(appContext_);
  if (GetKeluAppPropData() == propData_.get()) HostInstallKeluAppPropData(nullptr);
  if (platform::GetRegistry() == registry_.get()) platform::HostInstallRegistry(nullptr);
  if (GetSecretStore() == secrets_.get()) HostInstallSecretStore(nullptr);
  if (GetMainDB() == mainDb_.get()) HostInstallMainDB(nullptr);
  propData_.reset();
}

CStringW HostStores::DefaultAppContextPath() {
  CStringW data = GetDataDirectory();
  return data.IsEmpty() ? CStringW() : CFileName::Join(data, u"app_context.ini");
}

}  // namespace Hux

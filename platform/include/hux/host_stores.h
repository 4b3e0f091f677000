#pragma once
// The real stores of one data directory, opened and installed for the process by the host:
// main.db with the property store, the registry file, the secret store and the default
// application context. Uninstalled and closed when the object goes.

#include <memory>

#include "hux/cstring.h"
#include "hux/export.h"

namespace kelu_data {
class IKeluAppPropData;
class IKLMeetingHistoryData;
}
namespace platform {
class Registry;
}

namespace Hux {

class IQVXAppContext;
class MainDB;
class SecretStore;

class HUX_API HostStores {
 public:
  // Null when the data directory, main.db or the key file cannot be opened.
  static std::unique_ptr<HostStores> OpenAndInstall();
  ~HostStores();
  HostStores(const HostStores&) = delete;
  HostStores& operator=(const HostStores&) = delete;

  // <data>/app_context.ini, the default application context's file.
  static CStringW DefaultAppContextPath();

  MainDB& mainDb() { return *mainDb_; }
  kelu_data::IKeluAppPropData& propData() { return *propData_; }
  platform::Registry& registry() { return *registry_; }
  SecretStore& secrets() { return *secrets_; }
  IQVXAppContext* appContext() { return appContext_; }

 private:
  HostStores();

  std::unique_ptr<MainDB> mainDb_;
  std::unique_ptr<kelu_data::IKeluAppPropData> propData_;
  std::unique_ptr<platform::Registry> registry_;
  std::unique_ptr<SecretStore> secrets_;
  IQVXAppContext* appContext_ = nullptr;  // released with DestroyAppContext
  std::unique_ptr<kelu_data::IKLMeetingHistoryData> meetingHistory_;
};

}  // namespace Hux

/*
 * Hands out the app property store the host installed, or null before that; installing passes no
 * ownership.
 */
#include "kelu_data/app_prop_data.h"

#include <atomic>

namespace Hux {
namespace {
std::atomic<kelu_data::IKeluAppPropData*> g_store{nullptr};
}  // namespace

kelu_data::IKeluAppPropData* GetKeluAppPropData() { return g_store.load(); }
void HostInstallKeluAppPropData(kelu_data::IKeluAppPropData* store) { g_store.store(store); }

}  // namespace Hux

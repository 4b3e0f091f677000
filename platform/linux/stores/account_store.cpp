/*
 * Holds the account manager the host installs; the atomic pointer owns nothing, so the host keeps
 * the object alive.
 */
#include "kelu_data/account_store.h"

#include <atomic>

namespace Hux {
namespace {
std::atomic<kelu_data::IKeluAccountManager*> g_store{nullptr};
}  // namespace

kelu_data::IKeluAccountManager* GetKeluAccountManager() { return g_store.load(); }
void HostInstallKeluAccountManager(kelu_data::IKeluAccountManager* store) { g_store.store(store); }

}  // namespace Hux

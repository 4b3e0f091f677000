/*
 * Keeps one process-wide client data pointer, null until installed; the atomic swaps only the
 * pointer and never deletes the old object.
 */
#include <atomic>

#include "kelu_data/client_data.h"

namespace {

std::atomic<kelu_data::IKeluClientData*> g_client_data{nullptr};

}  // namespace

namespace Hux {

kelu_data::IKeluClientData* GetKeluClientData() { return g_client_data.load(); }

void HostInstallKeluClientData(kelu_data::IKeluClientData* client_data) { g_client_data.store(client_data); }

}  // namespace Hux

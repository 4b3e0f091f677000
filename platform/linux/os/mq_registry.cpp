/*
 * Keeps a table from module id to client pointer and delivers a message by looking the id up and
 * calling the client's handler directly on the caller's thread. The table is guarded by lock_,
 * while the process-wide service pointer is a separate atomic that stays null until a host stores
 * one.
 */
#include "hux/mq_registry.h"

#include <atomic>

namespace Hux {

namespace {
std::atomic<IHuxMessageQueueService*> g_service{nullptr};
}  // namespace

void HostInstallMessageQueueService(IHuxMessageQueueService* service) { g_service.store(service); }

CHuxMessageQueueRegistry::CHuxMessageQueueRegistry() = default;
CHuxMessageQueueRegistry::~CHuxMessageQueueRegistry() = default;

bool CHuxMessageQueueRegistry::RegisterModule(IHuxMessageQueueClient* client) {
  if (!client) return false;
  const char* id = client->GetModuleId();
  if (!id || !*id) return false;
  std::lock_guard<std::mutex> hold(lock_);
  // The first client under an id stays: a second registration with the same id changes nothing and
  // returns false.
  return modules_.emplace(id, client).second;
}

bool CHuxMessageQueueRegistry::UnregisterModule(IHuxMessageQueueClient* client) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = modules_.begin(); it != modules_.end(); ++it) {
    // Matched by pointer, so the client is not asked for its id again.
    if (it->second == client) {
      modules_.erase(it);
      return true;
    }
  }
  return false;
}

int CHuxMessageQueueRegistry::SendToModule(const char* module_id, const char* name, const HuxMQ_Msg* msg) {
  // Called without the lock held, so a module may register or look up others from its handler.
  IHuxMessageQueueClient* client = GetModule(module_id);
  return client ? client->OnMessage(name, 0, msg, 0) : -1;
}

IHuxMessageQueueClient* CHuxMessageQueueRegistry::GetModule(const char* module_id) {
  if (!module_id) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = modules_.find(module_id);
  return it == modules_.end() ? nullptr : it->second;
}

}  // namespace Hux

Hux::IHuxMessageQueueService* HuxMQ_GetService() { return Hux::g_service.load(); }

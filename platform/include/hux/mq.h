#pragma once
// The host's message queue: modules are clients known by a module id; other modules reach a module's interfaces
// through the service by module id and then by class-id string.

#include <cstdint>

#include "hux/export.h"

namespace Hux {

struct HuxMQ_Msg;
class IHuxMessageQueueService;

class HUX_API IHuxMessageQueueClient {
 public:
  virtual ~IHuxMessageQueueClient() = default;                  // 0
  virtual void Op1(uintptr_t a, uintptr_t b, uintptr_t c) = 0;  // 1
  // `name` is the queue message name; `msg` may be null. The second and fourth values carry nothing we read.
  virtual int OnMessage(const char* name, uintptr_t context, const HuxMQ_Msg* msg, uintptr_t extra) = 0;  // 2
  virtual const char* GetModuleId() = 0;                                                                  // 3
  virtual int Op4(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 0; }                    // 4
  virtual int Op5(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 0; }                               // 5
  // A plain pointer to the interface named by the 8-bit class id, valid while the module lives; null when unknown.
  virtual void* QueryInterface(const char* /*class_id*/) { return nullptr; }  // 6
};

class HUX_API IHuxMessageQueueService {
 public:
  virtual ~IHuxMessageQueueService() = default;  // 0
  // False for null, for a client without module id, or when the id is taken. The client is not owned.
  virtual bool RegisterModule(IHuxMessageQueueClient* client) = 0;  // 1
  // False when the client is not registered.
  virtual bool UnregisterModule(IHuxMessageQueueClient* client) = 0;  // 2
  // Hands a message to the module's OnMessage and answers its result; -1 when there is no such module.
  virtual int SendToModule(const char* module_id, const char* name, const HuxMQ_Msg* msg) = 0;  // 3
  // The registered client of that module id, or null.
  virtual IHuxMessageQueueClient* GetModule(const char* module_id) = 0;  // 4
};

// The host installs the process's service (null removes it); tests install and reset theirs the same way.
HUX_API void HostInstallMessageQueueService(IHuxMessageQueueService* service);

}  // namespace Hux

// The installed service, or null when the host installed none.
HUX_API Hux::IHuxMessageQueueService* HuxMQ_GetService();

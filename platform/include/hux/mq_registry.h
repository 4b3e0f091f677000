/*
 * Keeps one bare client pointer under each module id, so a caller knowing just the id can reach
 * that module; a client must be unregistered before it is destroyed.
 */
#pragma once
// The in-process message-queue service: a table of module clients by module id.

#include <map>
#include <mutex>
#include <string>

#include "hux/export.h"
#include "hux/mq.h"

namespace Hux {

class HUX_API CHuxMessageQueueRegistry : public IHuxMessageQueueService {
 public:
  CHuxMessageQueueRegistry();
  ~CHuxMessageQueueRegistry() override;
  CHuxMessageQueueRegistry(const CHuxMessageQueueRegistry&) = delete;
  CHuxMessageQueueRegistry& operator=(const CHuxMessageQueueRegistry&) = delete;

  bool RegisterModule(IHuxMessageQueueClient* client) override;
  bool UnregisterModule(IHuxMessageQueueClient* client) override;
  int SendToModule(const char* module_id, const char* name, const HuxMQ_Msg* msg) override;
  IHuxMessageQueueClient* GetModule(const char* module_id) override;

 private:
  // Not re-entrant, unlike CCritical: code holding it must not call anything that locks it again
  // on the same thread.
  std::mutex lock_;
  // Keys own their text and compare by content, not by pointer.
  std::map<std::string, IHuxMessageQueueClient*> modules_;
};

}  // namespace Hux

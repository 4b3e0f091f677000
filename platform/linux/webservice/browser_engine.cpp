/*
 * Keeps one process-wide pair of browser engine functions, which the host must install before a
 * lookup can succeed.
 */
#include "browser/browser_engine.h"

namespace platform {

namespace {

struct Engine {
  PrsCreateContainerFn create = nullptr;
  PrsDestroyContainerFn destroy = nullptr;
};

Engine& Installed() {
  static Engine engine;
  return engine;
}

}  // namespace

void HostInstallBrowserEngine(PrsCreateContainerFn create, PrsDestroyContainerFn destroy) {
  Installed() = Engine{create, destroy};
}

// Writes both outputs even on failure; half a pair counts as no engine.
bool GetHostBrowserEngine(PrsCreateContainerFn* create, PrsDestroyContainerFn* destroy) {
  *create = Installed().create;
  *destroy = Installed().destroy;
  return *create != nullptr && *destroy != nullptr;
}

}  // namespace platform

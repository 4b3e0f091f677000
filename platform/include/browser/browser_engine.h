#pragma once
// The browser engine a host offers the module. No browser engine ships for this system; a host (or a test) may
// hand in its own, such as the scriptable stand-in. One per process.

#include "browser/prs_container.h"
#include "hux/export.h"

namespace platform {

// Null entry points take the engine away again.
HUX_API void HostInstallBrowserEngine(PrsCreateContainerFn create, PrsDestroyContainerFn destroy);
// False when no engine is installed (the outputs are then null).
HUX_API bool GetHostBrowserEngine(PrsCreateContainerFn* create, PrsDestroyContainerFn* destroy);

}  // namespace platform

#pragma once
// The browser-engine library, loaded on demand, and the containers it makes.

#include "browser/prs_container.h"

class BrowserEngineLoader {
 public:
  // 1 when the engine's entry points are available. No engine ships for this system: without entry points
  // handed in by the host (a stand-in browser) the engine is reported unavailable, and asked again next time.
  int Load();
  int IsLoaded() const { return loaded_; }
  // The host's engine, in place of the library's two entry points; null entry points unload it.
  void UseEntryPoints(PrsCreateContainerFn create, PrsDestroyContainerFn destroy);

  PrsCreateContainerFn create = nullptr;
  PrsDestroyContainerFn destroy = nullptr;

 private:
  int loaded_ = 0;
};

BrowserEngineLoader& GetBrowserEngineLoader();
// The container made by the engine for `sink`; null when the engine is unavailable.
IPrsContainer* CreatePrsContainer(IPrsContainerSink* sink);
void DestroyPrsContainer(IPrsContainer* container);

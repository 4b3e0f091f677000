#pragma once
// The browser-engine library, loaded on demand, and the containers it makes.

#include "browser/prs_container.h"

class BrowserEngineLoader {
 public:
  // 1 when the engine's entry points are available: the host's engine when it offers one. No engine library
  // ships for this system, so without it the engine is reported unavailable (and asked for again next time).
  int Load();
  int IsLoaded() const { return loaded_; }

  PrsCreateContainerFn create = nullptr;
  PrsDestroyContainerFn destroy = nullptr;

 private:
  int loaded_ = 0;
};

BrowserEngineLoader& GetBrowserEngineLoader();
// The container made by the engine for `sink`; null when the engine is unavailable.
IPrsContainer* CreatePrsContainer(IPrsContainerSink* sink);
void DestroyPrsContainer(IPrsContainer* container);

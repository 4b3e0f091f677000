#include "signin/browser_engine_loader.h"

#include "browser/browser_engine.h"

int BrowserEngineLoader::Load() {
  // The host's engine may come and go (tests install one per case), so it is asked for every time.
  loaded_ = platform::GetHostBrowserEngine(&create, &destroy) ? 1 : 0;
  return loaded_;
}

BrowserEngineLoader& GetBrowserEngineLoader() {
  static BrowserEngineLoader loader;
  return loader;
}

IPrsContainer* CreatePrsContainer(IPrsContainerSink* sink) {
  BrowserEngineLoader& loader = GetBrowserEngineLoader();
  if (!loader.Load()) return nullptr;
  return loader.create(sink);
}

void DestroyPrsContainer(IPrsContainer* container) {
  BrowserEngineLoader& loader = GetBrowserEngineLoader();
  if (container && loader.IsLoaded() && loader.destroy) loader.destroy(container);
}

#include "signin/browser_engine_loader.h"

int BrowserEngineLoader::Load() {
  if (loaded_) return 1;
  if (!create) return 0;
  loaded_ = 1;
  return 1;
}

void BrowserEngineLoader::UseEntryPoints(PrsCreateContainerFn createFn, PrsDestroyContainerFn destroyFn) {
  create = createFn;
  destroy = destroyFn;
  loaded_ = 0;
}

BrowserEngineLoader& GetBrowserEngineLoader() {
  static BrowserEngineLoader loader;
  return loader;
}

IPrsContainer* CreatePrsContainer(IPrsContainerSink* sink) {
  BrowserEngineLoader& loader = GetBrowserEngineLoader();
  if (!loader.Load() || !loader.create) return nullptr;
  return loader.create(sink);
}

void DestroyPrsContainer(IPrsContainer* container) {
  BrowserEngineLoader& loader = GetBrowserEngineLoader();
  if (container && loader.IsLoaded() && loader.destroy) loader.destroy(container);
}

/*
 * Wraps a dynamically loaded share-proxy library and the one proxy object obtained from it.
 * CreateProxy loads the library on demand, and Tick runs its dispatch function for as long as it
 * stays loaded. The library calls back through the On... methods, which pass events to the service
 * until Release clears service_. Teardown runs from the inside out: the proxy first, then the
 * library.
 */
#include "meetings/as_proxy_wrapper.h"

#include "hux/file.h"
#include "hux/log.h"
#include "meetings/local_share_service.h"

namespace localshare_service {

CASProxyWrapper::CASProxyWrapper(CLocalShareService* service, const Hux::CStringW& folder)
    : service_(service), folder_(folder.IsEmpty() ? Hux::CFileName::GetModuleFilePath(nullptr) : folder) {}

CASProxyWrapper::~CASProxyWrapper() { Release(); }

bool CASProxyWrapper::Load() {
  if (library_.IsLoaded()) return true;
  if (!library_.Load(folder_, kLibraryName)) {
    Hux::LogInfo("localshare", "share-proxy library not available");
    return false;
  }
  auto init = reinterpret_cast<ASInitLibFn>(library_.Symbol("InitLib"));
  // Dispatch is looked up only after InitLib returned true, so a non-null dispatch_ doubles as the
  // mark of a usable library.
  if (init && init()) dispatch_ = reinterpret_cast<ASDispatchFn>(library_.Symbol("Dispatch"));
  if (!dispatch_) {
    Hux::LogWarning("localshare", "share-proxy library unusable");
    library_.Unload();
    return false;
  }
  return true;
}

void CASProxyWrapper::Unload() {
  if (!library_.IsLoaded()) return;
  if (auto uninit = reinterpret_cast<ASUninitLibFn>(library_.Symbol("UninitLib"))) uninit();
  library_.Unload();
  dispatch_ = nullptr;
}

IASProxy* CASProxyWrapper::CreateProxy() {
  // The old proxy goes first, even when loading or creating the new one then fails, so callers
  // must drop earlier pointers.
  DestroyProxy();
  if (!Load()) return nullptr;
  auto create = reinterpret_cast<ASCreateProxyFn>(library_.Symbol("CreateASProxy"));
  proxy_ = create ? create(this) : nullptr;
  return proxy_;
}

void CASProxyWrapper::DestroyProxy() {
  if (proxy_ && library_.IsLoaded()) {
    if (auto destroy = reinterpret_cast<ASDestroyProxyFn>(library_.Symbol("DestroyASProxy"))) destroy(proxy_);
  }
  proxy_ = nullptr;
}

int CASProxyWrapper::Release() {
  // Cleared before the teardown, so a callback raised while the proxy is destroyed finds no
  // service.
  service_ = nullptr;
  DestroyProxy();
  Unload();
  return 1;
}

void CASProxyWrapper::Tick() {
  // Does nothing until a load succeeded and again after Unload.
  if (dispatch_) dispatch_();
}

int CASProxyWrapper::MapError(int code) {
  switch (code) {
    case 0:
      return 0;
    case 1:
    case 2:
      return 5;
    case 3:
    case 4:
    case 5:
      return 6;
    case 6:
      return 7;
    default:
      return 3;
  }
}

int CASProxyWrapper::MapStatus(int status) { return status >= 0 && status <= 8 ? status : 100; }

void CASProxyWrapper::OnAuthenticated() {
  if (service_) service_->OnAuthenticate();
}
void CASProxyWrapper::OnError(int code, int detail) {
  if (service_) service_->OnProxyError(MapError(code), detail);
}
void CASProxyWrapper::OnStatusChanged() {
  if (service_) service_->NotifyShareStatus();
}
void CASProxyWrapper::OnShareStarted() {
  if (service_) service_->OnProjectorShareStarted();
}
void CASProxyWrapper::OnShareStopped() {
  if (service_) service_->OnProjectorShareStopped();
}

}  // namespace localshare_service

#pragma once
// Owns the share-proxy library and the one projector proxy it hands out; forwards the proxy's callbacks to the
// local share service with the library's error codes translated. Main thread only.

#include "hux/cstring.h"
#include "hux/dynamic_library.h"
#include "meetings/as_proxy.h"

namespace localshare_service {

class CLocalShareService;

class CASProxyWrapper : public IASProxyCallback {
 public:
  static constexpr char16_t kLibraryName[] = u"Lindra.dll";

  // folder: where the library is looked for, by full path only; empty is the program's folder.
  explicit CASProxyWrapper(CLocalShareService* service, const Hux::CStringW& folder = Hux::CStringW());
  virtual ~CASProxyWrapper();
  CASProxyWrapper(const CASProxyWrapper&) = delete;
  CASProxyWrapper& operator=(const CASProxyWrapper&) = delete;

  // Replaces the current proxy; null when the library or its exports are missing.
  IASProxy* CreateProxy();
  void DestroyProxy();
  // Forgets the service, destroys the proxy and unloads the library; 1.
  int Release();
  void Tick();
  IASProxy* GetProxy() const { return proxy_; }
  bool IsLoaded() const { return library_.IsLoaded(); }

  // Library error codes to the service's, and proxy status values (0 to 8 kept, others 100).
  static int MapError(int code);
  static int MapStatus(int status);

  // IASProxyCallback.
  void OnAuthenticated() override;
  void OnError(int code, int detail) override;
  void OnStatusChanged() override;
  void OnShareStarted() override;
  void OnShareStopped() override;

 private:
  bool Load();
  void Unload();

  CLocalShareService* service_;
  Hux::CStringW folder_;
  Hux::DynamicLibrary library_;
  ASDispatchFn dispatch_ = nullptr;
  IASProxy* proxy_ = nullptr;
};

}  // namespace localshare_service

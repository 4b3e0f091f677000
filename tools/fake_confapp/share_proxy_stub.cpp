// A stand-in share-proxy library for tests: its behaviour is chosen by KCHAT_STUB_SHARE when it is initialised
// ("init-fail", "no-proxy", "refuse-start"; anything else works), and it keeps a log of what it was asked.

#include <cstdlib>
#include <cstring>
#include <string>

#include "meetings/as_proxy.h"

using localshare_service::IASProxy;
using localshare_service::IASProxyCallback;
using localshare_service::ProjectorConnectInfo;

namespace {

std::string g_mode;
std::string g_log;
int g_status = 0;
IASProxyCallback* g_callback = nullptr;

class StubProxy : public IASProxy {
 public:
  int GetStatus() override { return g_status; }
  bool StartShare(const ProjectorConnectInfo* info) override {
    std::string host(info->host, strnlen(info->host, sizeof(info->host)));
    int port = info->port[0] | (info->port[1] << 8);
    g_log += "start " + host + " " + std::to_string(port) + " " + std::to_string(info->flag) + ";";
    return g_mode != "refuse-start";
  }
  void Send(const char* utf8) override { g_log += std::string("send ") + (utf8 ? utf8 : "(null)") + ";"; }
  void Stop() override { g_log += "stop;"; }
  virtual ~StubProxy() = default;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool InitLib() {
  const char* mode = std::getenv("KCHAT_STUB_SHARE");
  g_mode = mode ? mode : "";
  g_log += "init;";
  return g_mode != "init-fail";
}

__attribute__((visibility("default"))) void Dispatch() { g_log += "dispatch;"; }

__attribute__((visibility("default"))) void UninitLib() { g_log += "uninit;"; }

__attribute__((visibility("default"))) IASProxy* CreateASProxy(IASProxyCallback* callback) {
  g_log += "create;";
  if (g_mode == "no-proxy") return nullptr;
  g_callback = callback;
  return new StubProxy();
}

__attribute__((visibility("default"))) void DestroyASProxy(IASProxy* proxy) {
  g_log += "destroy;";
  g_callback = nullptr;
  delete static_cast<StubProxy*>(proxy);
}

// For tests: the log so far (then emptied), the status the proxy reports, and the callback it was given.
__attribute__((visibility("default"))) const char* StubShareTakeLog() {
  static std::string taken;
  taken.swap(g_log);
  g_log.clear();
  return taken.c_str();
}
__attribute__((visibility("default"))) void StubShareSetStatus(int status) { g_status = status; }
__attribute__((visibility("default"))) IASProxyCallback* StubShareCallback() { return g_callback; }
}

/*
 * Keeps one process-wide factory pointer for the host to install and CreateXmppClient to use;
 * while it is null, creating a client gives null.
 */
#include <atomic>

#include "qvx_xmpp/xmpp_client.h"

namespace qvx_xmpp {
namespace {
std::atomic<IXmppClientFactory*> g_factory{nullptr};
}  // namespace

void HostInstallXmppClientFactory(IXmppClientFactory* factory) { g_factory.store(factory); }

IXmppClientFactory* GetXmppClientFactory() { return g_factory.load(); }

IQVXXmppClient* CreateXmppClient() {
  IXmppClientFactory* factory = g_factory.load();
  return factory ? factory->CreateClient() : nullptr;
}

void DestroyXmppClient(IQVXXmppClient* client) { delete client; }

}  // namespace qvx_xmpp

// The host's --chat-server value: whatever it is, parsing answers without reading past it, and a
// parsed address is a host with a port in range.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/strophe_client_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvx_xmpp::StropheClientSettings settings;
  if (qvx_xmpp::ParseChatServerAddress(text, &settings)) {
    if (settings.serverHost.empty() || settings.serverPort < 1 || settings.serverPort > 65535) abort();
  } else if (!settings.serverHost.empty() || settings.serverPort != 0) {
    abort();
  }
  return 0;
}

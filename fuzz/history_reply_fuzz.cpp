// The web service's history reply (JSON with stanza texts): any body ends in reports, never a crash, a
// throw or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fake_xmpp_client.h"
#include "messenger/messenger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hux_test::FakeXmppClientFactory factory;
  static auto* messenger = new ns_kelu_messager::CKeluMessenger();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Hux::CStringA reply(text.c_str());
  messenger->OnQueryMessagesReply(u"r1", ns_kelu_messager::CKeluMessenger::kHistoryQuerySuccess, &reply);
  return 0;
}

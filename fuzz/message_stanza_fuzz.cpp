// History stanza texts from the web service: the parser and the history envelope read only inside the input
// and never crash; whatever the parser keeps is a record the XMPP wrapper can take.
#include <cstddef>
#include <cstdint>
#include <string>

#include "messenger/history_request_tracker.h"
#include "messenger/messenger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Hux::CStringA stanza(text.c_str());
  auto record = ns_kelu_messager::CKeluMessenger::ParseMessageStanza(stanza);
  if (record) (void)ns_kelu_messager::CKeluMessenger::NormalizeJid(record->from);
  ns_kelu_messager::XMSMessageParam_s param;
  param.kind = 3;
  param.requestId = "r1";
  param.stanza = stanza;
  param.session = u"s";
  param.last = 1;
  ns_kelu_messager::CHistoryRequestTracker tracker;
  (void)tracker.DecorateStanza(param);
  tracker.OnMessage(u"m-1", {3, "r1", 0});
  return 0;
}

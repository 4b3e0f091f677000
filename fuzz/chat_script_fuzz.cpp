// The stand-in chat server's script reader: any input is read or refused with a reason, never a crash, and
// every message of a script it accepts (scripted or a reply) decodes again as it will be delivered, and every
// room it accepts has a jid and a name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/testing/chat_script.h"
#include "qvx_xmpp/stanza_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hux_test::ChatScript script;
  std::string error;
  if (!hux_test::ParseChatScript(std::string_view(reinterpret_cast<const char*>(data), size), &script, &error) &&
      error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  const auto decodes = [](const hux_test::ChatScript::Message& m) {
    qvx_xmpp::IMMessageParam record;
    return qvx_xmpp::StanzaCodec::Decode(m.stanza, &record) == qvx_xmpp::StanzaError::kNone;
  };
  for (const auto& m : script.messages) {
    if (!decodes(m)) __builtin_trap();
  }
  for (const auto& rule : script.outbound) {
    if (rule.reply && !decodes(rule.answer)) __builtin_trap();
  }
  for (const auto& room : script.rooms) {
    if (room.roomJid.IsEmpty() || room.name.IsEmpty()) __builtin_trap();  // what a search answers with
  }
  return 0;
}

// A contact's vCard answer from the chat server: whatever it holds, reading ends without a crash or a leak,
// a refused answer leaves the card empty, and a read card names the contact asked for and fills only the
// texts a vCard gives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/strophe_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvx_xmpp::VCardParam card;
  card.texts[9] = u"left over";
  const bool ok = qvx_xmpp::ReadVCardAnswer(text, "bob@localhost", &card);
  if (!ok) {
    for (const auto& t : card.texts)
      if (!t.IsEmpty()) abort();
    return 0;
  }
  if (card.texts[0] != u"bob@localhost") abort();
  if (!card.texts[8].IsEmpty() || !card.texts[9].IsEmpty()) abort();
  return 0;
}

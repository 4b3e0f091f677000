// A contact's vCard as the chat server answers it.
#include <string>

#include "hux/string_convert.h"
#include "qvx_xmpp/strophe_answers.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace strophe {

// Fails on a null answer or one with no vCard child in kNsVCard, and writes `card` only once the
// last field has been read. Fields are told apart by their index in `texts` alone.
bool ReadVCard(xmpp_stanza_t* answer, const std::string& jid, VCardParam* card) {
  xmpp_stanza_t* vcard = answer ? xmpp_stanza_get_child_by_name_and_ns(answer, "vCard", kNsVCard) : nullptr;
  if (!vcard) return false;
  const auto W = [](const std::string& text) { return Hux::FromUtf8(text); };
  VCardParam v;
  // The jid is the caller's argument, not something the answer says.
  v.texts[0] = W(jid);
  v.texts[1] = W(ChildText(xmpp_stanza_get_child_by_name(vcard, "EMAIL"), "USERID"));
  v.texts[2] = W(ChildText(xmpp_stanza_get_child_by_name(vcard, "TEL"), "NUMBER"));
  xmpp_stanza_t* n = xmpp_stanza_get_child_by_name(vcard, "N");
  v.texts[3] = W(ChildText(n, "GIVEN"));
  v.texts[4] = W(ChildText(n, "FAMILY"));
  v.texts[5] = W(ChildText(vcard, "NICKNAME"));
  v.texts[6] = W(ChildText(vcard, "URL"));
  v.texts[7] = W(ChildText(vcard, "FN"));
  *card = v;
  return true;
}

}  // namespace strophe

bool ReadVCardAnswer(const std::string& stanza, const std::string& jid, VCardParam* card) {
  *card = VCardParam();
  // The callback fills this local, so when ReadStanzaText returns false `card` holds the defaults
  // set above, neither its earlier contents nor a half-read card.
  VCardParam read;
  if (!ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) { return ReadVCard(parsed, jid, &read); })) return false;
  *card = read;
  return true;
}

}  // namespace qvx_xmpp

#include <tinyxml.h>

#include <string>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "qvx_xmpp/stanza_codec.h"

// History fetched over the web service arrives as stanza texts; each becomes the record the XMPP client
// makes of a live message, so that it is stored the same way.

namespace ns_kelu_messager {

namespace {

std::string Attr(const TiXmlElement* e, const char* name) {
  const char* value = e ? e->Attribute(name) : nullptr;
  return value ? std::string(value) : std::string();
}

Hux::CStringW WideAttr(const TiXmlElement* e, const char* name) { return Hux::FromUtf8(Attr(e, name)); }

std::string Text(const TiXmlElement* e) {
  const char* text = e ? e->GetText() : nullptr;
  return text ? std::string(text) : std::string();
}

// Kinds of stanza that are no chat message to store.
constexpr const char* kDroppedChildren[] = {"kext_call",    "ke2e",   "notify", "klpoll",
                                            "kext_subsync", "kltask", "delay",  "revoke"};

}  // namespace

Hux::CStringW CKeluMessenger::NormalizeJid(const Hux::CStringW& jid) {
  const int at = jid.Find(u'@');
  if (at < 0) return jid;
  const int slash = jid.Find(u'/', at);
  return slash < 0 ? jid : jid.Left(slash);
}

std::unique_ptr<qvx_xmpp::IMMessageParam> CKeluMessenger::ParseMessageStanza(const Hux::CStringA& stanza) {
  auto record = std::make_unique<qvx_xmpp::IMMessageParam>();
  // Text past the stanza bounds (size, nesting, bad UTF-8) counts as text that does not parse.
  if (qvx_xmpp::StanzaCodec::CheckBounds(stanza.view()) != qvx_xmpp::StanzaError::kNone) return record;
  TiXmlDocument doc;
  doc.Parse(stanza.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (!root) return record;
  for (const char* name : kDroppedChildren) {
    if (root->FirstChildElement(name)) return nullptr;
  }
  qvx_xmpp::IMMessageParam& r = *record;
  r.type = Attr(root, "type") == "groupchat" ? qvx_xmpp::kMessageTypeRoom : qvx_xmpp::kMessageTypeChat;
  r.messageId = WideAttr(root, "id");
  const Hux::CStringW realFrom = NormalizeJid(WideAttr(root, "realfrom"));
  r.from = realFrom.IsEmpty() ? NormalizeJid(WideAttr(root, "from")) : realFrom;
  r.to = NormalizeJid(WideAttr(root, "to"));
  if (const TiXmlElement* body = root->FirstChildElement("body")) r.body = Hux::FromUtf8(Text(body));

  const TiXmlElement* ext = root->FirstChildElement("klext");
  if (!ext) return record;
  if (const TiXmlElement* visible = root->FirstChildElement("visible")) {
    if (Text(visible) == "false") return nullptr;
  }
  r.realTo = WideAttr(ext, "realto");
  r.serverTimeValue = WideAttr(ext, "prev");
  r.serverTimeText = WideAttr(ext, "t");
  int64_t ms = 0;
  if (!Hux::StringToInt64(Attr(ext, "t").c_str(), &ms)) ms = 0;
  r.time = Hux::Time::FromTimeT(static_cast<time_t>(ms / 1000));
  r.historyIq = WideAttr(ext, "historyiq");
  if (const TiXmlElement* from = ext->FirstChildElement("from")) {
    const std::string name = Attr(from, "n");
    if (name == "system") return nullptr;
    // The same fields the live road fills from this element.
    r.senderEmail = WideAttr(from, "p");
    r.senderName = Hux::FromUtf8(name);
    r.senderScreenName = WideAttr(from, "e");
    const Hux::CStringW resource = WideAttr(from, "res");
    if (!resource.IsEmpty()) r.senderResource = resource;
  }
  if (const TiXmlElement* to = ext->FirstChildElement("to")) r.receiverEmail = WideAttr(to, "p");
  if (const TiXmlElement* obj = ext->FirstChildElement("obj")) {
    r.attachmentName = WideAttr(obj, "nm");
    r.attachmentSize = WideAttr(obj, "s");
    const std::string kindText = Attr(obj, "f");
    if (!kindText.empty()) {
      // A kind that is no number keeps the parse's starting value 1.
      int64_t kind = 1;
      if (!Hux::StringToInt64(kindText.c_str(), &kind)) kind = 1;
      if (kind < qvx_xmpp::kAttachmentUnset) r.attachmentKind = static_cast<int32_t>(kind);
    }
    r.attachmentDuration = WideAttr(obj, "t");
    r.attachmentKey = WideAttr(obj, "k");
    r.attachmentFileId = WideAttr(obj, "id");
  }
  return record;
}

}  // namespace ns_kelu_messager

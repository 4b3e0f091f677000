#include "qvx_xmpp/stanza_codec.h"

#include <strophe.h>
#include <tinyxml.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hux/string_convert.h"
#include "plain_stanza_parser.h"
#include "stanza_codec_internal.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {
namespace {

// Element and attribute names of the wire format.
constexpr char kMessage[] = "message";
constexpr char kBody[] = "body";
constexpr char kExt[] = "klext";
constexpr char kNsGif[] = "kelu:xmpp:gif";
constexpr char kNsE2E[] = "kelu:xmpp:e2e";
constexpr char kNsInvite[] = "kelu:xmpp:invite";
constexpr char kNsSubscribe[] = "kelu:xmpp:subscribe";
constexpr char kNsPush[] = "kelu:xmpp:push";
constexpr char kNsFile[] = "kelu:xmpp:file";
constexpr char kNsNotice[] = "kelu:xmpp:notice";
constexpr char kNsLink[] = "kelu:xmpp:link";
constexpr char kNsPreview[] = "kelu:xmpp:preview";
constexpr char kNsRef[] = "kelu:xmpp:ref";
constexpr char kNsCommand[] = "kelu:imcmd";

// ---- UTF-8 checks --------------------------------------------------------------------------------

constexpr uint64_t kEveryByte01 = 0x0101010101010101ULL;
constexpr uint64_t kEveryByte80 = 0x8080808080808080ULL;

// True when one of the word's eight bytes is below `limit` (at most 0x80) or at or above 0x80.
bool HasByteBelowOrHigh(uint64_t word, uint8_t limit) {
  return (((word - kEveryByte01 * limit) | word) & kEveryByte80) != 0;
}

// Valid UTF-8 without a NUL byte.
bool IsValidUtf8WithoutNul(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Runs of ASCII without NUL, sixteen bytes to a test, then eight.
    while (n - i >= 16) {
      uint64_t word[2];
      std::memcpy(word, s.data() + i, 16);
      if (HasByteBelowOrHigh(word[0], 1) || HasByteBelowOrHigh(word[1], 1)) break;
      i += 16;
    }
    while (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (HasByteBelowOrHigh(word, 1)) break;
      i += 8;
    }
    if (i == n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    if (Hux::ReadUtf8(s, i, &length) == Hux::kIllFormedUtf8) return false;
    i += length;
  }
  return true;
}

bool StartsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.substr(at, prefix.size()) == prefix;
}

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    char a = s[at + k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[k]) return false;
  }
  return true;
}

// Position after the first occurrence of `end` from `from`, or npos.
size_t SkipPast(std::string_view s, size_t from, std::string_view end) {
  size_t p = s.find(end, from);
  return p == std::string_view::npos ? p : p + end.size();
}

// XML 1.0 has no place for C0 controls other than tab, LF and CR, nor for U+FFFE and U+FFFF: strict
// parsers drop a stanza holding one, raw or as a reference. Both directions write U+FFFD instead.
bool IsForbiddenAt(std::string_view s, size_t i, size_t* length) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
    *length = 1;
    return true;
  }
  // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
  if (c == 0xEF && s.size() - i >= 3 && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
      (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
    *length = 3;
    return true;
  }
  return false;
}

std::string WithoutForbiddenCharacters(std::string s) {
  size_t length = 0;
  size_t i = 0;
  while (i < s.size() && !IsForbiddenAt(s, i, &length)) ++i;
  if (i == s.size()) return s;
  std::string out = s.substr(0, i);
  while (i < s.size()) {
    if (IsForbiddenAt(s, i, &length)) {
      out += "\xEF\xBF\xBD";
      i += length;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// A character reference must name a character at all: NUL (refused raw too), a surrogate or a value
// past U+10FFFF is refused like invalid text. Other forbidden characters are replaced after parsing.
bool HasBadCharacterReference(std::string_view s) {
  constexpr uint32_t kPastUnicode = 0x110000;
  for (size_t i = s.find("&#"); i != std::string_view::npos; i = s.find("&#", i + 2)) {
    size_t j = i + 2;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    uint32_t value = 0;
    size_t digits = 0;
    for (; j < s.size(); ++j, ++digits) {
      const auto c = static_cast<unsigned char>(s[j]);
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        break;
      }
      value = value >= kPastUnicode ? kPastUnicode : value * (hex ? 16 : 10) + d;
    }
    if (digits == 0) continue;
    if (value == 0 || value >= kPastUnicode || (value >= 0xD800 && value <= 0xDFFF)) return true;
  }
  return false;
}

// ---- Writing -------------------------------------------------------------------------------------

// The parser drops element text that is only white space (a byte-order mark counts as such between
// nodes), so such a body travels in an attribute instead.
bool TextWouldBeDropped(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 && std::isspace(c)) continue;
    if (StartsWith(text, i, "\xEF\xBB\xBF")) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

std::string Utf8Of(const Hux::CStringW& text) { return WithoutForbiddenCharacters(Hux::ToUtf8String(text)); }
std::string Utf8Of(const Hux::CStringA& text) {
  return WithoutForbiddenCharacters(Hux::Utf16ToUtf8(Hux::Utf8ToUtf16(text.view())));
}
std::string Utf8Of(const std::string& text) {
  return WithoutForbiddenCharacters(Hux::Utf16ToUtf8(Hux::Utf8ToUtf16(text)));
}

template <typename Text>
void SetText(TiXmlElement* e, const char* name, const Text& value) {
  std::string v = Utf8Of(value);
  if (!v.empty()) e->SetAttribute(name, v);
}

void SetNumber(TiXmlElement* e, const char* name, int64_t value, int64_t initial) {
  if (value != initial) e->SetAttribute(name, std::to_string(value));
}

TiXmlElement* AddChild(TiXmlElement* parent, const char* name) {
  return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

TiXmlElement* AddPayload(TiXmlElement* root, const char* name, const char* ns) {
  TiXmlElement* e = AddChild(root, name);
  e->SetAttribute("xmlns", ns);
  return e;
}

void WriteExtensionItems(TiXmlElement* parent, const std::vector<MessageExtensionItem>& items) {
  for (const MessageExtensionItem& item : items) {
    TiXmlElement* e = AddChild(parent, "ext");
    SetNumber(e, "a", item.value1, 0);
    SetNumber(e, "b", item.value2, 0);
    SetNumber(e, "c", item.value3, 0);
    SetNumber(e, "d", item.value4, 0);
    SetText(e, "t1", item.text1);
    SetText(e, "t2", item.text2);
  }
}

void WriteList(TiXmlElement* parent, const char* name, const std::vector<Hux::CStringW>& list) {
  for (const Hux::CStringW& v : list) {
    TiXmlElement* e = AddChild(parent, name);
    e->SetAttribute("v", Utf8Of(v));
  }
}

void WriteTriple(TiXmlElement* parent, const char* name, const NarrowStringTriple& t) {
  TiXmlElement* e = AddChild(parent, name);
  SetText(e, "a", t.first);
  SetText(e, "b", t.second);
  SetText(e, "c", t.third);
}

void WriteEightStrings(TiXmlElement* e, const EightStringParam& p) {
  static const char* const kNames[8] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};
  for (int i = 0; i < 8; ++i) SetText(e, kNames[i], p.texts[static_cast<size_t>(i)]);
}

const char* TypeText(int32_t type) {
  switch (type) {
    case kMessageTypeRoom:
      return "groupchat";
    case kMessageTypeError:
      return "error";
    case kMessageTypeChat:
      return "chat";
    default:
      return "normal";
  }
}

void WriteBase(TiXmlElement* root, const IMMessageParam& m) {
  root->SetAttribute("type", TypeText(m.type));
  SetText(root, "id", m.messageId);
  SetText(root, "from", m.from);
  SetText(root, "to", m.to);
  if (!m.body.IsEmpty()) {
    TiXmlElement* body = AddChild(root, kBody);
    const std::string text = Utf8Of(m.body);
    if (TextWouldBeDropped(text)) {
      body->SetAttribute("raw", text);
    } else {
      body->LinkEndChild(new TiXmlText(text));
    }
  }

  TiXmlElement* ext = AddChild(root, kExt);
  if (m.type != kMessageTypeRoom && m.type != kMessageTypeError && m.type != kMessageTypeChat) {
    SetNumber(ext, "mt", m.type, kMessageTypeChat);
  }
  SetText(ext, "realto", m.realTo);
  SetText(ext, "prev", m.serverTimeValue);
  SetText(ext, "t", m.serverTimeText);
  SetText(ext, "historyiq", m.historyIq);
  SetText(ext, "sid", m.sessionJid);
  SetText(ext, "stamp", m.stampText);
  SetNumber(ext, "sub", m.subType, 0);
  SetNumber(ext, "time", m.time.ToInternalValue(), 0);
  SetNumber(ext, "out", m.outgoingMark, 0);
  SetNumber(ext, "rr", m.receiptRequested, 1);
  SetNumber(ext, "fb4", m.flagBit4, 0);
  SetNumber(ext, "xv", m.xmppValue, 0);
  SetNumber(ext, "fw", m.flagWord, 0);
  SetNumber(ext, "ck", m.commandKind, kCommandKindNone);
  SetNumber(ext, "tc", m.typeCode, 0);
  SetText(ext, "cns", m.commandNamespace);
  SetText(ext, "fb", m.fallbackBody);

  TiXmlElement* from = AddChild(ext, "from");
  SetText(from, "p", m.senderEmail);
  SetText(from, "n", m.senderName);
  SetText(from, "e", m.senderScreenName);
  SetText(from, "res", m.senderResource);
  if (!m.receiverEmail.IsEmpty()) SetText(AddChild(ext, "to"), "p", m.receiverEmail);

  TiXmlElement* obj = AddChild(ext, "obj");
  SetNumber(obj, "f", m.attachmentKind, kAttachmentUnset);
  SetText(obj, "k", m.attachmentKey);
  SetText(obj, "id", m.attachmentFileId);
  SetText(obj, "t", m.attachmentDuration);
  SetText(obj, "s", m.attachmentSize);
  SetText(obj, "nm", m.attachmentName);

  WriteList(ext, "mention", m.mentionList);
  if (m.HasAnswer() || !m.answerJid.IsEmpty() || !m.answer.IsEmpty()) {
    TiXmlElement* answer = AddChild(ext, "answer");
    SetText(answer, "jid", m.answerJid);
    SetText(answer, "v", m.answer);
  }
  WriteExtensionItems(ext, m.extensionItems);
  for (const BatchItem& item : m.batchItems) {
    TiXmlElement* e = AddChild(ext, "item");
    SetText(e, "text", item.text);
    SetText(e, "name", item.senderName);
    SetText(e, "jid", item.senderJid);
    SetNumber(e, "t", item.timeSeconds, 0);
  }
  if (!m.noticeText[0].IsEmpty() || !m.noticeText[1].IsEmpty() || !m.noticeText[2].IsEmpty()) {
    TiXmlElement* notice = AddChild(ext, "notice");
    SetText(notice, "a", m.noticeText[0]);
    SetText(notice, "b", m.noticeText[1]);
    SetText(notice, "c", m.noticeText[2]);
  }
  if (!(m.messageExtra == StringListPair())) {
    TiXmlElement* extra = AddChild(ext, "extra");
    SetText(extra, "text", m.messageExtra.text);
    WriteList(extra, "i", m.messageExtra.list);
  }
}

void WritePayloads(TiXmlElement* root, const IMMessageParam& m) {
  if (!(m.giphy == GiphyParam())) {
    TiXmlElement* e = AddPayload(root, "gif", kNsGif);
    SetText(e, "id", m.giphy.gifId);
    SetText(e, "t2", m.giphy.secondText);
    SetText(e, "tags", m.giphy.tags);
    for (const GiphyRendition& r : m.giphy.renditions) {
      TiXmlElement* re = AddChild(e, "r");
      SetText(re, "url", r.url);
      SetText(re, "size", r.size);
    }
  }
  if (!(m.e2e == E2EActionParam())) {
    const E2EActionParam& p = m.e2e;
    TiXmlElement* e = AddPayload(root, "e2e", kNsE2E);
    SetNumber(e, "kind", p.kind, E2EActionParam::kAction);
    WriteEightStrings(AddChild(e, "h"), p.header);
    TiXmlElement* a = AddChild(e, "action");
    SetNumber(a, "sub", p.action.subKind, 0);
    SetNumber(a, "v", p.action.value, 0);
    SetText(a, "a", p.action.text1);
    SetText(a, "b", p.action.text2);
    SetText(a, "w", p.action.wideText);
    SetNumber(a, "v2", p.action.value2, 0);
    TiXmlElement* q = AddChild(a, "quad");
    SetNumber(q, "time", p.action.quad.time.ToInternalValue(), 0);
    SetText(q, "a", p.action.quad.text1);
    SetText(q, "b", p.action.quad.text2);
    SetText(q, "c", p.action.quad.text3);
    SetText(q, "d", p.action.quad.text4);
    TiXmlElement* c = AddChild(e, "content");
    SetNumber(c, "kind", p.content.contentKind, 0);
    SetText(c, "a", p.content.text1);
    SetText(c, "b", p.content.text2);
    SetText(c, "pa", p.content.pairText1);
    SetText(c, "pb", p.content.pairText2);
    SetNumber(c, "pv", p.content.pairValue, 0);
    for (const NarrowStringTriple& t : p.content.triples) WriteTriple(c, "tr", t);
    WriteTriple(c, "triple", p.content.triple);
    WriteTriple(c, "extra", p.content.extraTriple);
  }
  if (!(m.invitation == InvitationParam())) {
    TiXmlElement* e = AddPayload(root, "invite", kNsInvite);
    SetNumber(e, "kind", m.invitation.kind, 0);
    SetText(e, "n1", m.invitation.narrowText1);
    SetText(e, "n2", m.invitation.narrowText2);
    SetText(e, "w1", m.invitation.wideText1);
    SetText(e, "w2", m.invitation.wideText2);
    SetNumber(e, "v", m.invitation.value, 0);
  }
  if (!(m.subscriptionNotice == SubscriptionNotifyParam())) {
    TiXmlElement* e = AddPayload(root, "subnotice", kNsSubscribe);
    SetNumber(e, "code", m.subscriptionNotice.code, 0);
    SetText(e, "jid", m.subscriptionNotice.jid);
  }
  if (!(m.serverPush == ServerPushParam())) {
    TiXmlElement* e = AddPayload(root, "push", kNsPush);
    SetNumber(e, "code", m.serverPush.code, -1);
    SetText(e, "type", m.serverPush.first);
    SetText(e, "body", m.serverPush.second);
  }
  if (!(m.fileNotice == FileNotifyParam())) {
    const FileNotifyParam& f = m.fileNotice;
    TiXmlElement* e = AddPayload(root, "filenotice", kNsFile);
    SetNumber(e, "kind", f.kind, -1);
    SetNumber(e, "v1", f.value1, 0);
    SetNumber(e, "v2", f.value2, 0);
    SetText(e, "t1", f.text1);
    SetText(e, "id", f.fileId);
    SetText(e, "t3", f.text3);
    WriteList(e, "i", f.items);
    WriteList(e, "j", std::vector<Hux::CStringW>(f.jids.begin(), f.jids.end()));
  }
  if (!(m.typedNotice == CodeAndString())) {
    TiXmlElement* e = AddPayload(root, "typed", kNsNotice);
    SetNumber(e, "code", m.typedNotice.code, -1);
    SetText(e, "text", m.typedNotice.text);
  }
  if (!(m.linkRecord == LinkPreviewRecord())) {
    TiXmlElement* e = AddPayload(root, "link", kNsLink);
    SetNumber(e, "code", m.linkRecord.code, -1);
    SetText(e, "text", m.linkRecord.text);
  }
  if (!m.linkPreviewUrl.IsEmpty()) SetText(AddPayload(root, "preview", kNsPreview), "url", m.linkPreviewUrl);
  if (!(m.updateReference == EightStringParam())) WriteEightStrings(AddPayload(root, "ref", kNsRef), m.updateReference);
  if (!(m.extensionUpdate == MessageUpdateParam())) {
    const MessageUpdateParam& u = m.extensionUpdate;
    TiXmlElement* e = AddPayload(root, "update", kNsCommand);
    SetText(e, "id", u.messageId);
    SetText(e, "text", u.newText);
    SetText(e, "t3", u.text3);
    SetText(e, "sid", u.sessionId);
    SetText(e, "sj", u.senderJid);
    SetText(e, "sr", u.senderResource);
    SetText(e, "t9", u.text9);
    SetText(e, "t10", u.text10);
    SetText(e, "t11", u.text11);
    WriteExtensionItems(e, u.extensionItems);
    WriteList(e, "mention", u.mentions);
  }
  if (m.historyBatch.code == HistoryBatchParam::kHistory) {
    TiXmlElement* bp = AddChild(root, "bp");
    TiXmlElement* msg = AddChild(bp, "msg");
    msg->SetAttribute("id", Utf8Of(m.historyBatch.messageId));
    msg->SetAttribute("last", m.historyBatch.lastInBatch ? "true" : "false");
    TiXmlElement* req = AddChild(bp, "req");
    req->SetAttribute("id", Utf8Of(m.historyBatch.requestId));
    req->SetAttribute("type", std::to_string(m.historyBatch.requestType));
    req->SetAttribute("option", std::to_string(m.historyBatch.requestOption));
  }
}

// ---- Reading -------------------------------------------------------------------------------------

bool HasForbiddenCharacter(std::string_view s) {
  size_t length = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 || c == 0xEF) && IsForbiddenAt(s, i, &length)) return true;
  }
  return false;
}

// The reader works on three element trees: the plain parser's and TinyXML's, parsed here from text, and
// libstrophe's, which the chat stream's own parser builds (reading it directly spares printing it and parsing
// the text again). Each view gives elements, attributes and texts alike; a text of white space only counts as
// no text in all, as TinyXML leaves it out.
struct TinyTree {
  using E = const TiXmlElement*;
  static std::string_view Name(E e) { return e->ValueStr(); }
  static E First(E e) { return e ? e->FirstChildElement() : nullptr; }
  static E First(E e, const char* name) { return e ? e->FirstChildElement(name) : nullptr; }
  static E Next(E e) { return e->NextSiblingElement(); }
  static E Next(E e, const char* name) { return e->NextSiblingElement(name); }
  // Compared as views: a name's length settles most mismatches before any character is read.
  static const TiXmlAttribute* Find(E e, std::string_view name) {
    if (!e) return nullptr;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
      if (std::string_view(a->NameTStr()) == name) return a;
    }
    return nullptr;
  }
  static const char* FindAttr(E e, const char* name) {
    const TiXmlAttribute* a = Find(e, name);
    return a ? a->Value() : nullptr;
  }
  static std::string_view Attr(E e, const char* name) {
    const TiXmlAttribute* a = Find(e, name);
    return a ? std::string_view(a->ValueStr()) : std::string_view();
  }
  template <typename F>
  static void ForEachAttr(E e, F&& f) {
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
      f(std::string_view(a->NameTStr()), std::string_view(a->ValueStr()));
  }
  // The element's text when it is one text node and nothing else.
  static bool SingleText(E e, std::string_view* text) {
    const TiXmlNode* first = e->FirstChild();
    const TiXmlText* only = first && !first->NextSibling() ? first->ToText() : nullptr;
    if (only) *text = only->ValueStr();
    return only != nullptr;
  }
  static std::string Text(E e) {
    std::string text;
    for (const TiXmlNode* n = e->FirstChild(); n; n = n->NextSibling()) {
      if (const TiXmlText* t = n->ToText()) text += t->ValueStr();
    }
    return text;
  }
};

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct StropheTree {
  using E = xmpp_stanza_t*;
  static std::string_view Name(E e) {
    const char* name = xmpp_stanza_get_name(e);
    return name ? std::string_view(name) : std::string_view();
  }
  static E Element(E n) {
    while (n && xmpp_stanza_is_text(n)) n = xmpp_stanza_get_next(n);
    return n;
  }
  static E Element(E n, const char* name) {
    for (; n; n = xmpp_stanza_get_next(n)) {
      if (!xmpp_stanza_is_text(n) && Name(n) == name) return n;
    }
    return nullptr;
  }
  static E First(E e) { return e ? Element(xmpp_stanza_get_children(e)) : nullptr; }
  static E First(E e, const char* name) { return e ? Element(xmpp_stanza_get_children(e), name) : nullptr; }
  static E Next(E e) { return Element(xmpp_stanza_get_next(e)); }
  static E Next(E e, const char* name) { return Element(xmpp_stanza_get_next(e), name); }
  static const char* FindAttr(E e, const char* name) { return e ? xmpp_stanza_get_attribute(e, name) : nullptr; }
  static std::string_view Attr(E e, const char* name) {
    const char* value = FindAttr(e, name);
    return value ? std::string_view(value) : std::string_view();
  }
  template <typename F>
  static void ForEachAttr(E e, F&& f) {
    const char* pairs[2 * StanzaCodec::kMaxAttributes];
    const int filled = xmpp_stanza_get_attributes(e, pairs, 2 * StanzaCodec::kMaxAttributes);
    for (int i = 0; i + 1 < filled; i += 2) f(std::string_view(pairs[i]), std::string_view(pairs[i + 1]));
  }
  static bool SingleText(E e, std::string_view* text) {
    E first = xmpp_stanza_get_children(e);
    if (!first || xmpp_stanza_get_next(first) || !xmpp_stanza_is_text(first)) return false;
    const char* t = xmpp_stanza_get_text_ptr(first);
    *text = t ? std::string_view(t) : std::string_view();
    return !IsBlank(*text);
  }
  // libstrophe's parser joins the pieces of a text (split at references and CDATA) into one node.
  static std::string Text(E e) {
    std::string text;
    for (E n = xmpp_stanza_get_children(e); n; n = xmpp_stanza_get_next(n)) {
      const char* t = xmpp_stanza_is_text(n) ? xmpp_stanza_get_text_ptr(n) : nullptr;
      if (t && !IsBlank(t)) text += t;
    }
    return text;
  }
};

// The attribute's bytes as parsed, or empty when missing.
template <typename T>
std::string_view RawAttr(typename T::E e, const char* name) {
  return T::Attr(e, name);
}

template <typename T>
std::string Attr(typename T::E e, const char* name) {
  return WithoutForbiddenCharacters(std::string(RawAttr<T>(e, name)));
}

// Widens the text into `out` when its bytes are 0x20 to 0x7F only (no character XML forbids, nothing to
// decode: each byte is its own UTF-16 unit), checking eight bytes at a time as it goes; false otherwise,
// with `out` left to be overwritten.
bool WidenPrintableAscii(std::string_view v, std::u16string& out) {
  const size_t n = v.size();
  const auto* in = reinterpret_cast<const unsigned char*>(v.data());
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (in[i] < 0x20 || in[i] >= 0x80) return false;
    }
    out.resize(n);
    char16_t* d = out.data();
    for (size_t i = 0; i < n; ++i) d[i] = in[i];
    return true;
  }
  out.resize(n);
  char16_t* d = out.data();
  // Whole words, then the last eight bytes again, overlapping what was widened already.
  for (size_t i = 0;; i += 8) {
    if (n - i < 8) i = n - 8;
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    if (HasByteBelowOrHigh(word, 0x20)) return false;
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
    for (size_t k = 0; k < 8; ++k) d[i + k] = in[i + k];
#endif
    if (i + 8 == n) return true;
  }
}

// Most texts hold no forbidden character: those convert straight from the parsed bytes, into the field.
void SetWide(Hux::CStringW& target, std::string_view v) {
  std::u16string& out = target.str();
  if (v.empty()) {
    out.clear();
  } else if (WidenPrintableAscii(v, out)) {
    return;
  } else if (!HasForbiddenCharacter(v)) {
    out = Hux::Utf8ToUtf16(v);
  } else {
    out = Hux::Utf8ToUtf16(WithoutForbiddenCharacters(std::string(v)));
  }
}

Hux::CStringW WideOf(std::string_view v) {
  Hux::CStringW wide;
  SetWide(wide, v);
  return wide;
}
template <typename T>
Hux::CStringW WideAttr(typename T::E e, const char* name) {
  return WideOf(RawAttr<T>(e, name));
}
template <typename T>
Hux::CStringA NarrowAttr(typename T::E e, const char* name) {
  return Hux::CStringA(Attr<T>(e, name));
}

// Number attributes keep the given value when missing or not a whole number (a forbidden character is
// no digit, raw or replaced).
template <typename Int>
void ParseNumber(std::string_view v, Int* out) {
  if (v.empty()) return;
  int64_t parsed = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
  if (ec != std::errc() || end != v.data() + v.size()) return;
  if constexpr (sizeof(Int) < sizeof(int64_t)) {
    if (parsed < INT32_MIN || parsed > INT32_MAX) return;
  }
  *out = static_cast<Int>(parsed);
}

template <typename T, typename Int>
void ReadNumber(typename T::E e, const char* name, Int* out) {
  ParseNumber(RawAttr<T>(e, name), out);
}

template <typename T>
Hux::Time ReadTime(typename T::E e, const char* name) {
  int64_t us = 0;
  ReadNumber<T>(e, name, &us);
  return Hux::Time::FromInternalValue(us);
}

template <typename T>
typename T::E Child(typename T::E e, const char* name) {
  return T::First(e, name);
}

// The elements of a stanza, found in one pass over the root's children: the first "body" and "klext", the
// first element of each payload's name in that payload's namespace, and the first "bp" (history envelope).
enum PayloadKind { kGif, kE2E, kInvite, kSubscribe, kPush, kFile, kTyped, kLink, kPreview, kRef, kUpdate, kPayloads };
constexpr std::pair<std::string_view, std::string_view> kPayloadNames[kPayloads] = {
    {"gif", kNsGif},         {"e2e", kNsE2E},         {"invite", kNsInvite}, {"subnotice", kNsSubscribe},
    {"push", kNsPush},       {"filenotice", kNsFile}, {"typed", kNsNotice},  {"link", kNsLink},
    {"preview", kNsPreview}, {"ref", kNsRef},         {"update", kNsCommand}};

template <typename T>
struct StanzaParts {
  typename T::E body = nullptr;
  typename T::E ext = nullptr;
  typename T::E of[kPayloads] = {};
  typename T::E envelope = nullptr;
};

template <typename T>
StanzaParts<T> FindParts(typename T::E root) {
  StanzaParts<T> found;
  for (typename T::E c = T::First(root); c; c = T::Next(c)) {
    const std::string_view name = T::Name(c);
    typename T::E* single = name == kBody  ? &found.body
                            : name == kExt ? &found.ext
                            : name == "bp" ? &found.envelope
                                           : nullptr;
    if (single) {
      if (!*single) *single = c;
      continue;
    }
    for (int k = 0; k < kPayloads; ++k) {
      if (name != kPayloadNames[k].first) continue;
      if (!found.of[k] && RawAttr<T>(c, "xmlns") == kPayloadNames[k].second) found.of[k] = c;
      break;
    }
  }
  return found;
}

template <typename T>
std::string ElementText(typename T::E e) {
  return WithoutForbiddenCharacters(T::Text(e));
}

template <typename T>
std::vector<Hux::CStringW> ReadList(typename T::E parent, const char* name) {
  std::vector<Hux::CStringW> list;
  for (typename T::E e = Child<T>(parent, name); e; e = T::Next(e, name)) list.push_back(WideAttr<T>(e, "v"));
  return list;
}

template <typename T>
std::vector<MessageExtensionItem> ReadExtensionItems(typename T::E parent) {
  std::vector<MessageExtensionItem> items;
  for (typename T::E e = Child<T>(parent, "ext"); e; e = T::Next(e, "ext")) {
    MessageExtensionItem item;
    ReadNumber<T>(e, "a", &item.value1);
    ReadNumber<T>(e, "b", &item.value2);
    ReadNumber<T>(e, "c", &item.value3);
    ReadNumber<T>(e, "d", &item.value4);
    SetWide(item.text1, RawAttr<T>(e, "t1"));
    SetWide(item.text2, RawAttr<T>(e, "t2"));
    items.push_back(std::move(item));
  }
  return items;
}

template <typename T>
NarrowStringTriple ReadTriple(typename T::E e) {
  return {NarrowAttr<T>(e, "a"), NarrowAttr<T>(e, "b"), NarrowAttr<T>(e, "c")};
}

template <typename T>
void ReadEightStrings(typename T::E e, EightStringParam* p) {
  static const char* const kNames[8] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};
  for (size_t i = 0; i < 8; ++i) SetWide(p->texts[i], RawAttr<T>(e, kNames[i]));
}

int32_t TypeFromText(std::string_view text) {
  if (text == "groupchat") return kMessageTypeRoom;
  if (text == "error") return kMessageTypeError;
  return kMessageTypeChat;
}

// The extension element's attributes and where each goes.
using AttributeReader = void (*)(std::string_view, IMMessageParam*);
constexpr std::pair<std::string_view, AttributeReader> kExtAttributes[] = {
    {"mt", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->type); }},
    {"realto", [](std::string_view v, IMMessageParam* m) { SetWide(m->realTo, v); }},
    {"prev", [](std::string_view v, IMMessageParam* m) { SetWide(m->serverTimeValue, v); }},
    {"t", [](std::string_view v, IMMessageParam* m) { SetWide(m->serverTimeText, v); }},
    {"historyiq", [](std::string_view v, IMMessageParam* m) { SetWide(m->historyIq, v); }},
    {"sid", [](std::string_view v, IMMessageParam* m) { SetWide(m->sessionJid, v); }},
    {"stamp", [](std::string_view v, IMMessageParam* m) { SetWide(m->stampText, v); }},
    {"sub", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->subType); }},
    {"time",
     [](std::string_view v, IMMessageParam* m) {
       int64_t us = 0;
       ParseNumber(v, &us);
       m->time = Hux::Time::FromInternalValue(us);
     }},
    {"out", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->outgoingMark); }},
    {"rr", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->receiptRequested); }},
    {"fb4", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->flagBit4); }},
    {"xv", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->xmppValue); }},
    {"fw", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->flagWord); }},
    {"ck", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->commandKind); }},
    {"tc", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->typeCode); }},
    {"cns", [](std::string_view v, IMMessageParam* m) { SetWide(m->commandNamespace, v); }},
    {"fb", [](std::string_view v, IMMessageParam* m) { SetWide(m->fallbackBody, v); }},
};

// The attributes of the extension's "from" and "obj" children and where each goes.
constexpr std::pair<std::string_view, AttributeReader> kFromAttributes[] = {
    {"p", [](std::string_view v, IMMessageParam* m) { SetWide(m->senderEmail, v); }},
    {"n", [](std::string_view v, IMMessageParam* m) { SetWide(m->senderName, v); }},
    {"e", [](std::string_view v, IMMessageParam* m) { SetWide(m->senderScreenName, v); }},
    {"res", [](std::string_view v, IMMessageParam* m) { SetWide(m->senderResource, v); }},
};
constexpr std::pair<std::string_view, AttributeReader> kObjAttributes[] = {
    {"f", [](std::string_view v, IMMessageParam* m) { ParseNumber(v, &m->attachmentKind); }},
    {"k", [](std::string_view v, IMMessageParam* m) { SetWide(m->attachmentKey, v); }},
    {"id", [](std::string_view v, IMMessageParam* m) { SetWide(m->attachmentFileId, v); }},
    {"t", [](std::string_view v, IMMessageParam* m) { SetWide(m->attachmentDuration, v); }},
    {"s", [](std::string_view v, IMMessageParam* m) { SetWide(m->attachmentSize, v); }},
    {"nm", [](std::string_view v, IMMessageParam* m) { SetWide(m->attachmentName, v); }},
};

// One pass over the element's attributes instead of a look-up per known name. The record is initial
// here, so a missing attribute leaves its field as a look-up of it would (a parsed element never repeats
// an attribute).
template <typename T, size_t N>
void ReadAttributes(typename T::E e, const std::pair<std::string_view, AttributeReader> (&known)[N],
                    IMMessageParam* m) {
  if constexpr (std::is_same_v<T, StropheTree>) {
    // libstrophe counts the namespace among the attributes, and no table reads it: an element with no other
    // needs no walk of its attribute hash (which allocates an iterator).
    const int count = xmpp_stanza_get_attribute_count(e);
    if (count == 0 || (count == 1 && T::FindAttr(e, "xmlns"))) return;
  }
  T::ForEachAttr(e, [&](std::string_view name, std::string_view value) {
    for (const auto& [k, read] : known) {
      if (k == name) {
        read(value, m);
        break;
      }
    }
  });
}

template <typename T>
void ReadBase(typename T::E root, const StanzaParts<T>& parts, StanzaPath path, IMMessageParam* m,
              const strophe::MessageRootAttributes* read = nullptr) {
  std::string_view typeAttr, idAttr, fromAttr, realFromAttr, toAttr;
  if constexpr (std::is_same_v<T, StropheTree>) {
    // libstrophe keeps attributes in a hash, whose walk allocates an iterator: a look-up per name costs less, and
    // none for those the caller looked up already.
    const auto view = [](const char* value) { return value ? std::string_view(value) : std::string_view(); };
    typeAttr = read ? view(read->type) : T::Attr(root, "type");
    idAttr = read ? view(read->id) : T::Attr(root, "id");
    fromAttr = read ? view(read->from) : T::Attr(root, "from");
    if (!read || read->wantTo) toAttr = T::Attr(root, "to");
    if (path == StanzaPath::kHistory) realFromAttr = T::Attr(root, "realfrom");
  } else {
    T::ForEachAttr(root, [&](std::string_view name, std::string_view value) {
      std::string_view* slot = name == "type"       ? &typeAttr
                               : name == "id"       ? &idAttr
                               : name == "from"     ? &fromAttr
                               : name == "to"       ? &toAttr
                               : name == "realfrom" ? &realFromAttr
                                                    : nullptr;
      if (slot) *slot = value;
    });
  }
  // A replaced forbidden character never makes a known type name, so the raw bytes compare alike.
  m->type = TypeFromText(typeAttr);
  SetWide(m->messageId, idAttr);
  // Server history stanzas name the real sender of a room message beside the room-and-nick "from";
  // anywhere else the attribute is a peer's claim and is ignored.
  SetWide(m->from, path == StanzaPath::kHistory && !realFromAttr.empty() ? realFromAttr : fromAttr);
  SetWide(m->to, toAttr);
  if (typename T::E body = parts.body) {
    std::string_view only;
    if (T::FindAttr(body, "raw")) {
      SetWide(m->body, RawAttr<T>(body, "raw"));
    } else if (T::SingleText(body, &only)) {
      SetWide(m->body, only);
    } else {
      m->body = Hux::FromUtf8(ElementText<T>(body));
    }
  }

  typename T::E ext = parts.ext;
  if (!ext) return;
  // One pass over the extension's attributes and children.
  ReadAttributes<T>(ext, kExtAttributes, m);
  // The first of each single child; the repeated ones are read below only when present.
  enum { kFrom, kTo, kObj, kAnswer, kNotice, kExtra, kSingles };
  static constexpr std::string_view kSingleNames[kSingles] = {"from", "to", "obj", "answer", "notice", "extra"};
  typename T::E single[kSingles] = {};
  bool lists = false;
  for (typename T::E c = T::First(ext); c; c = T::Next(c)) {
    const std::string_view name = T::Name(c);
    if (name == "mention" || name == "ext" || name == "item") {
      lists = true;
      continue;
    }
    for (int k = 0; k < kSingles; ++k) {
      if (name == kSingleNames[k]) {
        if (!single[k]) single[k] = c;
        break;
      }
    }
  }
  typename T::E from = single[kFrom];
  typename T::E to = single[kTo];
  typename T::E obj = single[kObj];
  typename T::E answer = single[kAnswer];
  typename T::E notice = single[kNotice];
  typename T::E extra = single[kExtra];

  if (from) ReadAttributes<T>(from, kFromAttributes, m);
  if (to) SetWide(m->receiverEmail, RawAttr<T>(to, "p"));
  if (obj) ReadAttributes<T>(obj, kObjAttributes, m);
  if (answer) {
    SetWide(m->answerJid, RawAttr<T>(answer, "jid"));
    SetWide(m->answer, RawAttr<T>(answer, "v"));
  }
  if (notice) {
    SetWide(m->noticeText[0], RawAttr<T>(notice, "a"));
    SetWide(m->noticeText[1], RawAttr<T>(notice, "b"));
    SetWide(m->noticeText[2], RawAttr<T>(notice, "c"));
  }
  if (extra) {
    SetWide(m->messageExtra.text, RawAttr<T>(extra, "text"));
    m->messageExtra.list = ReadList<T>(extra, "i");
  }
  if (!lists) return;
  m->mentionList = ReadList<T>(ext, "mention");
  m->extensionItems = ReadExtensionItems<T>(ext);
  for (typename T::E e = Child<T>(ext, "item"); e; e = T::Next(e, "item")) {
    BatchItem item;
    SetWide(item.text, RawAttr<T>(e, "text"));
    SetWide(item.senderName, RawAttr<T>(e, "name"));
    SetWide(item.senderJid, RawAttr<T>(e, "jid"));
    ReadNumber<T>(e, "t", &item.timeSeconds);
    m->batchItems.push_back(std::move(item));
  }
}

template <typename T>
void ReadPayloads(const StanzaParts<T>& payloads, IMMessageParam* m) {
  if (typename T::E e = payloads.of[kGif]) {
    SetWide(m->giphy.gifId, RawAttr<T>(e, "id"));
    SetWide(m->giphy.secondText, RawAttr<T>(e, "t2"));
    SetWide(m->giphy.tags, RawAttr<T>(e, "tags"));
    size_t i = 0;
    for (typename T::E r = Child<T>(e, "r"); r && i < m->giphy.renditions.size(); r = T::Next(r, "r"), ++i) {
      SetWide(m->giphy.renditions[i].url, RawAttr<T>(r, "url"));
      m->giphy.renditions[i].size = NarrowAttr<T>(r, "size");
    }
  }
  if (typename T::E e = payloads.of[kE2E]) {
    E2EActionParam& p = m->e2e;
    ReadNumber<T>(e, "kind", &p.kind);
    if (typename T::E h = Child<T>(e, "h")) ReadEightStrings<T>(h, &p.header);
    if (typename T::E a = Child<T>(e, "action")) {
      ReadNumber<T>(a, "sub", &p.action.subKind);
      ReadNumber<T>(a, "v", &p.action.value);
      p.action.text1 = NarrowAttr<T>(a, "a");
      p.action.text2 = NarrowAttr<T>(a, "b");
      SetWide(p.action.wideText, RawAttr<T>(a, "w"));
      ReadNumber<T>(a, "v2", &p.action.value2);
      if (typename T::E q = Child<T>(a, "quad")) {
        p.action.quad.time = ReadTime<T>(q, "time");
        p.action.quad.text1 = NarrowAttr<T>(q, "a");
        p.action.quad.text2 = NarrowAttr<T>(q, "b");
        p.action.quad.text3 = NarrowAttr<T>(q, "c");
        p.action.quad.text4 = NarrowAttr<T>(q, "d");
      }
    }
    if (typename T::E c = Child<T>(e, "content")) {
      ReadNumber<T>(c, "kind", &p.content.contentKind);
      p.content.text1 = NarrowAttr<T>(c, "a");
      p.content.text2 = NarrowAttr<T>(c, "b");
      p.content.pairText1 = NarrowAttr<T>(c, "pa");
      p.content.pairText2 = NarrowAttr<T>(c, "pb");
      ReadNumber<T>(c, "pv", &p.content.pairValue);
      for (typename T::E t = Child<T>(c, "tr"); t; t = T::Next(t, "tr")) {
        p.content.triples.push_back(ReadTriple<T>(t));
      }
      if (typename T::E t = Child<T>(c, "triple")) p.content.triple = ReadTriple<T>(t);
      if (typename T::E t = Child<T>(c, "extra")) p.content.extraTriple = ReadTriple<T>(t);
    }
  }
  if (typename T::E e = payloads.of[kInvite]) {
    ReadNumber<T>(e, "kind", &m->invitation.kind);
    m->invitation.narrowText1 = NarrowAttr<T>(e, "n1");
    m->invitation.narrowText2 = NarrowAttr<T>(e, "n2");
    SetWide(m->invitation.wideText1, RawAttr<T>(e, "w1"));
    SetWide(m->invitation.wideText2, RawAttr<T>(e, "w2"));
    ReadNumber<T>(e, "v", &m->invitation.value);
  }
  if (typename T::E e = payloads.of[kSubscribe]) {
    ReadNumber<T>(e, "code", &m->subscriptionNotice.code);
    SetWide(m->subscriptionNotice.jid, RawAttr<T>(e, "jid"));
  }
  if (typename T::E e = payloads.of[kPush]) {
    ReadNumber<T>(e, "code", &m->serverPush.code);
    SetWide(m->serverPush.first, RawAttr<T>(e, "type"));
    SetWide(m->serverPush.second, RawAttr<T>(e, "body"));
  }
  if (typename T::E e = payloads.of[kFile]) {
    FileNotifyParam& f = m->fileNotice;
    ReadNumber<T>(e, "kind", &f.kind);
    ReadNumber<T>(e, "v1", &f.value1);
    ReadNumber<T>(e, "v2", &f.value2);
    SetWide(f.text1, RawAttr<T>(e, "t1"));
    SetWide(f.fileId, RawAttr<T>(e, "id"));
    SetWide(f.text3, RawAttr<T>(e, "t3"));
    f.items = ReadList<T>(e, "i");
    for (const Hux::CStringW& jid : ReadList<T>(e, "j")) f.jids.insert(jid);
  }
  if (typename T::E e = payloads.of[kTyped]) {
    ReadNumber<T>(e, "code", &m->typedNotice.code);
    SetWide(m->typedNotice.text, RawAttr<T>(e, "text"));
  }
  if (typename T::E e = payloads.of[kLink]) {
    ReadNumber<T>(e, "code", &m->linkRecord.code);
    m->linkRecord.text = NarrowAttr<T>(e, "text");
  }
  if (typename T::E e = payloads.of[kPreview]) SetWide(m->linkPreviewUrl, RawAttr<T>(e, "url"));
  if (typename T::E e = payloads.of[kRef]) ReadEightStrings<T>(e, &m->updateReference);
  if (typename T::E e = payloads.of[kUpdate]) {
    MessageUpdateParam& u = m->extensionUpdate;
    SetWide(u.messageId, RawAttr<T>(e, "id"));
    SetWide(u.newText, RawAttr<T>(e, "text"));
    SetWide(u.text3, RawAttr<T>(e, "t3"));
    SetWide(u.sessionId, RawAttr<T>(e, "sid"));
    SetWide(u.senderJid, RawAttr<T>(e, "sj"));
    SetWide(u.senderResource, RawAttr<T>(e, "sr"));
    SetWide(u.text9, RawAttr<T>(e, "t9"));
    SetWide(u.text10, RawAttr<T>(e, "t10"));
    SetWide(u.text11, RawAttr<T>(e, "t11"));
    u.extensionItems = ReadExtensionItems<T>(e);
    u.mentions = ReadList<T>(e, "mention");
  }
  if (typename T::E bp = payloads.envelope) {
    HistoryBatchParam& h = m->historyBatch;
    h.code = HistoryBatchParam::kHistory;
    typename T::E msg = Child<T>(bp, "msg");
    h.messageId = Attr<T>(msg, "id");
    h.lastInBatch = Attr<T>(msg, "last") == "true" ? 1 : 0;
    typename T::E req = Child<T>(bp, "req");
    h.requestId = Attr<T>(req, "id");
    ReadNumber<T>(req, "type", &h.requestType);
    ReadNumber<T>(req, "option", &h.requestOption);
  }
}

// Text elements keep their white space. The parser's setting is process-wide and read on every parse,
// so it is set once, before the first parse, and never toggled (a toggle races with other threads).
// The codec is the process's only TinyXML reader; other users only write, which the setting does not touch.
void KeepWhiteSpaceOnce() {
  static std::once_flag once;
  std::call_once(once, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

// One document and one text buffer per thread, reused from stanza to stanza: the parser needs the text
// NUL-terminated, and a document's own set-up and tear-down are a share of a small stanza's cost.
// Nodes and a large text never outlive the stanza.
struct ParseSpace {
  static constexpr size_t kKeptTextBytes = 16 * 1024;
  ParseSpace() {
    // No row and column per node: nothing reads them, and counting them walks every byte again.
    doc.SetTabSize(0);
  }
  void Release() {
    doc.Clear();
    if (text.capacity() > kKeptTextBytes) {
      std::string().swap(text);
    }
  }
  TiXmlDocument doc;
  std::string text;
};

ParseSpace& ThreadParseSpace() {
  thread_local ParseSpace space;
  return space;
}

// Reading cannot fail once the stanza is a message element: the fields go straight into the cleared message.
template <typename T>
StanzaError ReadRoot(typename T::E root, StanzaPath path, IMMessageParam* message,
                     const strophe::MessageRootAttributes* read = nullptr) {
  if (T::Name(root) != kMessage) return StanzaError::kNotMessage;
  const StanzaParts<T> parts = FindParts<T>(root);
  ReadBase<T>(root, parts, path, message, read);
  ReadPayloads<T>(parts, message);
  return StanzaError::kNone;
}

StanzaError ParseAndRead(ParseSpace& space, StanzaPath path, IMMessageParam* message) {
  TiXmlDocument& doc = space.doc;
  doc.Parse(space.text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) return StanzaError::kNotXml;
  const TiXmlElement* root = doc.RootElement();
  if (root == nullptr) return StanzaError::kNotXml;
  return ReadRoot<TinyTree>(root, path, message);
}

// The bytes inside a start tag that the nesting count looks at.
constexpr std::array<bool, 256> kTagStops = [] {
  std::array<bool, 256> stops{};
  stops['"'] = stops['\''] = stops['='] = stops['>'] = true;
  return stops;
}();

// As the parser reads it: an ASCII letter (its classification in the "C" locale the process keeps), '_',
// or any byte from 127 up.
bool IsElementStart(unsigned char c) {
  const unsigned char lower = c | 0x20;
  return (lower >= 'a' && lower <= 'z') || c >= 127 || c == '_';
}

// The record's own comparison, with every field's comparison inlined: called one by one, they cost a share
// of a small stanza's decoding.
[[gnu::flatten]] bool IsInitial(const IMMessageParam& m, const IMMessageParam& initial) { return m == initial; }

// The record is large: a fresh one (what callers pass) is only compared, any other is assigned from one
// shared initial record, as building a fresh one per stanza costs too.
void ResetRecord(IMMessageParam* message) {
  static const IMMessageParam kInitial;
  if (!IsInitial(*message, kInitial)) *message = kInitial;
}

// Most stanzas are plain: the own parser reads them, and everything else goes to TinyXML. One parser per thread,
// its nodes and decoded texts reused from stanza to stanza.
PlainStanzaParser& ThreadPlainParser() {
  thread_local PlainStanzaParser parser;
  return parser;
}

// The record reset and the checks every decoding makes before parsing.
StanzaError StartDecode(std::string_view stanza, IMMessageParam* message) {
  if (message == nullptr) return StanzaError::kEmpty;
  ResetRecord(message);
  return StanzaCodec::CheckBounds(stanza);
}

// A stanza past the checks, parsed by TinyXML.
StanzaError ReadWithTinyXml(std::string_view stanza, StanzaPath path, IMMessageParam* message) {
  KeepWhiteSpaceOnce();
  ParseSpace& space = ThreadParseSpace();
  space.text.assign(stanza);
  const StanzaError parsed = ParseAndRead(space, path, message);
  space.Release();
  return parsed;
}

// A stanza past the checks, parsed by the plain parser; false, with the record untouched, when the parser
// leaves it to TinyXML.
bool ReadPlain(std::string_view stanza, StanzaPath path, IMMessageParam* message, StanzaError* error) {
  PlainStanzaParser& parser = ThreadPlainParser();
  const PlainElement* root = parser.Parse(stanza);
  if (root) *error = ReadRoot<PlainTree>(root, path, message);
  parser.Release();
  return root != nullptr;
}

}  // namespace

StanzaError StanzaCodec::CheckBounds(std::string_view s) {
  if (s.empty()) return StanzaError::kEmpty;
  if (s.size() > kMaxStanzaBytes) return StanzaError::kTooLarge;
  if (!IsValidUtf8WithoutNul(s) || HasBadCharacterReference(s)) {
    return StanzaError::kBadText;
  }

  // Nesting, counted the way the parser reads markup: comments, character data and other "<!" or
  // "<?" markup do not nest; an XML declaration is refused because the parser reads its attributes
  // differently from any other markup.
  int depth = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Tags mostly follow one another: the search is for the text between them.
    if (s[i] != '<') i = s.find('<', i);
    if (i == std::string_view::npos) break;
    const char after = i + 1 < n ? s[i + 1] : '\0';
    if (after == '?' && StartsWithNoCase(s, i, "<?xml")) return StanzaError::kNotXml;
    size_t next;
    if (after == '!' && StartsWith(s, i, "<!--")) {
      next = SkipPast(s, i + 4, "-->");
    } else if (after == '!' && StartsWith(s, i, "<![CDATA[")) {
      next = SkipPast(s, i + 9, "]]>");
    } else if (i + 1 < n && s[i + 1] == '/') {
      depth = depth > 0 ? depth - 1 : 0;
      const size_t close = s.find('>', i);
      next = close == std::string_view::npos ? close : close + 1;
    } else if (i + 1 < n && IsElementStart(static_cast<unsigned char>(s[i + 1]))) {
      if (++depth > kMaxDepth) return StanzaError::kTooDeep;
      int attributes = 0;
      size_t j = i + 1;
      for (; j < n; ++j) {
        while (j < n && !kTagStops[static_cast<unsigned char>(s[j])]) ++j;
        if (j == n) break;
        const char c = s[j];
        if (c == '"' || c == '\'') {
          // A quoted value ends at its closing quote, or runs to the end of the text.
          const void* close = std::memchr(s.data() + j + 1, c, n - j - 1);
          j = close ? static_cast<size_t>(static_cast<const char*>(close) - s.data()) : n - 1;
        } else if (c == '=') {
          if (++attributes > kMaxAttributes) return StanzaError::kTooManyAttributes;
        } else if (c == '>') {
          break;
        }
      }
      if (j < n && s[j - 1] == '/') --depth;
      next = j < n ? j + 1 : std::string_view::npos;
    } else {
      next = SkipPast(s, i, ">");
    }
    if (next == std::string_view::npos) break;
    i = next;
  }
  return StanzaError::kNone;
}

StanzaError StanzaCodec::Encode(const IMMessageParam& message, std::string* stanza) {
  if (stanza == nullptr) return StanzaError::kEmpty;
  stanza->clear();
  TiXmlDocument doc;
  TiXmlElement* root = doc.LinkEndChild(new TiXmlElement(kMessage))->ToElement();
  WriteBase(root, message);
  WritePayloads(root, message);
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  doc.Accept(&printer);
  // A receiver refuses what its decoder would: the sender hears it here instead.
  if (printer.Size() > kMaxStanzaBytes) return StanzaError::kTooLarge;
  *stanza = printer.Str();
  return StanzaError::kNone;
}

StanzaError StanzaCodec::Decode(std::string_view stanza, IMMessageParam* message, StanzaPath path) {
  const StanzaError checked = StartDecode(stanza, message);
  if (checked != StanzaError::kNone) return checked;
  StanzaError read = StanzaError::kNone;
  if (ReadPlain(stanza, path, message, &read)) return read;
  return ReadWithTinyXml(stanza, path, message);
}

StanzaError DecodeWithTinyXml(std::string_view stanza, IMMessageParam* message, StanzaPath path) {
  const StanzaError checked = StartDecode(stanza, message);
  if (checked != StanzaError::kNone) return checked;
  return ReadWithTinyXml(stanza, path, message);
}

std::optional<StanzaError> DecodeWithPlainParser(std::string_view stanza, IMMessageParam* message, StanzaPath path) {
  const StanzaError checked = StartDecode(stanza, message);
  if (checked != StanzaError::kNone) return checked;
  StanzaError read = StanzaError::kNone;
  if (ReadPlain(stanza, path, message, &read)) return read;
  return std::nullopt;
}

namespace strophe {

StanzaError DecodeStanzaTree(xmpp_stanza_t* stanza, IMMessageParam* record, StanzaPath path) {
  if (record == nullptr) return StanzaError::kEmpty;
  ResetRecord(record);
  return DecodeStanzaTreeIntoNew(stanza, record, path);
}

StanzaError DecodeStanzaTreeIntoNew(xmpp_stanza_t* stanza, IMMessageParam* fresh, StanzaPath path) {
  if (fresh == nullptr) return StanzaError::kEmpty;
  if (!stanza || xmpp_stanza_is_text(stanza)) return StanzaError::kNotXml;
  return ReadRoot<StropheTree>(stanza, path, fresh);
}

StanzaError DecodeStanzaTreeIntoNew(xmpp_stanza_t* stanza, IMMessageParam* fresh, const MessageRootAttributes& read,
                                    StanzaPath path) {
  if (fresh == nullptr) return StanzaError::kEmpty;
  if (!stanza || xmpp_stanza_is_text(stanza)) return StanzaError::kNotXml;
  return ReadRoot<StropheTree>(stanza, path, fresh, &read);
}

}  // namespace strophe

Hux::CStringW StanzaCodec::CarriableText(const Hux::CStringW& text) {
  const std::string wire = Utf8Of(text);
  return Hux::CStringW(Hux::Utf8ToUtf16(wire));
}

}  // namespace qvx_xmpp

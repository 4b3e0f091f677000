#pragma once
// Small helpers over libstrophe's stanza tree, shared by the client's files.

#include <strophe.h>

#include <string>
#include <vector>

#include "qvx_xmpp/session_records.h"
#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_answers.h"
#include "qvx_xmpp/xmpp_sinks.h"
#include "qvx_xmpp/xmpp_stream_guard.h"

namespace qvx_xmpp::strophe {

constexpr char kNsReceipts[] = "urn:xmpp:receipts";
constexpr char kNsPing[] = "urn:xmpp:ping";
constexpr char kNsMuc[] = "http://jabber.org/protocol/muc";
constexpr char kNsMucUser[] = "http://jabber.org/protocol/muc#user";
constexpr char kNsStanzaId[] = "urn:xmpp:sid:0";
constexpr char kNsDelay[] = "urn:xmpp:delay";
constexpr char kNsMucOwner[] = "http://jabber.org/protocol/muc#owner";
constexpr char kNsData[] = "jabber:x:data";
constexpr char kNsVCard[] = "vcard-temp";
constexpr char kNsPrivate[] = "jabber:iq:private";
constexpr char kNsChatStates[] = "http://jabber.org/protocol/chatstates";
constexpr char kNsDiscoInfo[] = "http://jabber.org/protocol/disco#info";
constexpr char kNsMucAdmin[] = "http://jabber.org/protocol/muc#admin";
constexpr char kNsMam[] = "urn:xmpp:mam:2";
constexpr char kNsRsm[] = "http://jabber.org/protocol/rsm";
constexpr char kNsForward[] = "urn:xmpp:forward:0";

inline std::string Attr(xmpp_stanza_t* stanza, const char* name) {
  const char* v = stanza ? xmpp_stanza_get_attribute(stanza, name) : nullptr;
  return v ? std::string(v) : std::string();
}

inline std::string BareJid(const std::string& jid) { return jid.substr(0, jid.find('/')); }

// A jid with no resource and no blank, not starting with '@'.
inline bool IsBareJid(const std::string& jid) {
  return !jid.empty() && jid.find('@') != 0 && jid.find('/') == std::string::npos &&
         jid.find_first_of(" \t\r\n") == std::string::npos;
}

inline std::string ResourceOf(const std::string& jid) {
  const size_t slash = jid.find('/');
  return slash == std::string::npos ? std::string() : jid.substr(slash + 1);
}

// A status code of a MUC user element (its <status code=.../> children).
inline bool HasStatusCode(xmpp_stanza_t* x, const char* code) {
  for (xmpp_stanza_t* c = x ? xmpp_stanza_get_children(x) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    if (name && std::string(name) == "status" && Attr(c, "code") == code) return true;
  }
  return false;
}

// Whether the stanza's error element names the condition.
inline bool HasErrorCondition(xmpp_stanza_t* stanza, const char* condition) {
  xmpp_stanza_t* error = stanza ? xmpp_stanza_get_child_by_name(stanza, "error") : nullptr;
  return error && xmpp_stanza_get_child_by_name(error, condition);
}

// The text of a child element, empty when there is none.
inline std::string ChildText(xmpp_stanza_t* parent, const char* name) {
  xmpp_stanza_t* child = parent ? xmpp_stanza_get_child_by_name(parent, name) : nullptr;
  xmpp_stanza_t* node = child ? xmpp_stanza_get_children(child) : nullptr;
  const char* text = node && xmpp_stanza_is_text(node) ? xmpp_stanza_get_text_ptr(node) : nullptr;
  return text ? std::string(text) : std::string();
}

// A new child of `parent` (owned by it); `ns` may be null.
inline xmpp_stanza_t* AddChild(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* name, const char* ns = nullptr) {
  xmpp_stanza_t* child = xmpp_stanza_new(ctx);
  xmpp_stanza_set_name(child, name);
  if (ns) xmpp_stanza_set_ns(child, ns);
  xmpp_stanza_add_child_ex(parent, child, 0);
  return child;
}

inline void AddTextChild(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* name, const std::string& text) {
  xmpp_stanza_t* child = AddChild(ctx, parent, name);
  xmpp_stanza_t* body = xmpp_stanza_new(ctx);
  xmpp_stanza_set_text(body, text.c_str());
  xmpp_stanza_add_child_ex(child, body, 0);
}

// An XEP-0082 time stamp (UTC, whole seconds) of a time in milliseconds since the epoch; empty when it has none.
std::string XmppTimeStampOf(int64_t ms);

// Now on the server's clock (as the archive's stamps are), in milliseconds since the epoch (strophe_inbound.cpp).
int64_t ServerNowMs();

// A private-storage element's attribute values and each child's as one group (strophe_private_batch.cpp); the
// blank text a store adds is skipped. A null element is the empty group.
void ReadPrivateGroup(xmpp_stanza_t* element, PrivateStoreFetchedGroup* group);
// Fills a private-storage element with the values as attributes and one <item> per entry.
void FillPrivateElement(xmpp_ctx_t* ctx, xmpp_stanza_t* element, const PrivateStoreValueMap& values,
                        const std::vector<PrivateStoreValueMap>& entries);

// The vCard (vcard-temp) in an answer for `jid`: the jid, e-mail, telephone, given and family name, nickname,
// URL and full name; false when the answer holds none (strophe_vcard.cpp).
bool ReadVCard(xmpp_stanza_t* answer, const std::string& jid, VCardParam* card);

// The codec's checks on a stanza, made on the tree the stream's parser built (strophe_stanza_tree.cpp): the
// stream's read hook has refused bad UTF-8 and the parser every NUL and forbidden reference, so what is left is
// the size of its content (at most `maxBytes`), its nesting and its attributes per element.
StanzaError CheckStanzaTree(xmpp_stanza_t* stanza, size_t maxBytes = StanzaCodec::kMaxStanzaBytes);
// A message stanza read straight from the tree (after CheckStanzaTree) by the codec's reader (stanza_codec.cpp):
// the record StanzaCodec::Decode gives for the stanza's printed text, without printing and parsing it again.
StanzaError DecodeStanzaTree(xmpp_stanza_t* stanza, IMMessageParam* record, StanzaPath path = StanzaPath::kLive);
// The same into a record constructed for this read alone, which needs no reset (the large record's compare with a
// fresh one is skipped).
StanzaError DecodeStanzaTreeIntoNew(xmpp_stanza_t* stanza, IMMessageParam* fresh, StanzaPath path = StanzaPath::kLive);
// The message element's own attributes as the caller already looked them up (null when missing), so that the
// read looks none up again; `to` is read only when the caller keeps it.
struct MessageRootAttributes {
  const char* type = nullptr;
  const char* id = nullptr;
  const char* from = nullptr;
  bool wantTo = true;
};
StanzaError DecodeStanzaTreeIntoNew(xmpp_stanza_t* stanza, IMMessageParam* fresh, const MessageRootAttributes& read,
                                    StanzaPath path = StanzaPath::kLive);

// An archive result stanza read apart (strophe_archive.cpp).
ArchiveResultKind ReadArchiveResult(xmpp_stanza_t* stanza, const std::string& ownBareJid, ArchiveResultRead* out);

// Parses one stanza given as text, checked first as the stream's read hook checks it, and hands it to `read`;
// false when it is refused or unparsable, else what `read` answers.
template <typename Read>
bool ReadStanzaText(const std::string& text, Read read) {
  XmppStreamGuard guard;
  if (guard.Feed(text.data(), text.size()) != XmppStreamGuard::Verdict::kOk) return false;
  xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
  if (!ctx) return false;
  xmpp_stanza_t* parsed = xmpp_stanza_new_from_string(ctx, text.c_str());
  const bool ok = parsed && read(parsed);
  if (parsed) xmpp_stanza_release(parsed);
  xmpp_ctx_free(ctx);
  return ok;
}

}  // namespace qvx_xmpp::strophe

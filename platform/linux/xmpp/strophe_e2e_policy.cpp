// The account's end-to-end policy text in its private storage (jabber:iq:private): one element <policy
// xmlns="kelu:e2e:policy"> whose text the account's operator writes (scripts/chat-server.sh e2e-policy). The login
// reads it and hands a non-empty text to the client sink as the account's policy; a stock server has no other
// carrier for it. Nothing here writes it.

#include <string>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/strophe_answers.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

constexpr char kNsE2EPolicy[] = "kelu:e2e:policy";
constexpr char kE2EPolicyElement[] = "policy";
// A policy is a few short items; a longer text is no policy.
constexpr size_t kMaxPolicyText = 1024;

bool ReadPolicy(xmpp_stanza_t* answer, std::string* text) {
  text->clear();
  xmpp_stanza_t* query = answer ? xmpp_stanza_get_child_by_name_and_ns(answer, "query", kNsPrivate) : nullptr;
  xmpp_stanza_t* element =
      query ? xmpp_stanza_get_child_by_name_and_ns(query, kE2EPolicyElement, kNsE2EPolicy) : nullptr;
  if (!element) return false;
  std::string whole;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(element); c; c = xmpp_stanza_get_next(c)) {
    if (!xmpp_stanza_is_text(c)) continue;
    if (const char* part = xmpp_stanza_get_text_ptr(c)) whole += part;
    if (whole.size() > kMaxPolicyText) return false;
  }
  const size_t first = whole.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return true;  // stored empty: no policy
  const size_t last = whole.find_last_not_of(" \t\r\n");
  *text = whole.substr(first, last - first + 1);
  return true;
}

}  // namespace

bool ReadE2EPolicyAnswer(const std::string& stanza, std::string* text) {
  text->clear();
  return ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) { return ReadPolicy(parsed, text); });
}

void StropheClient::FetchE2EPolicyForLogin() {
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  AddChild(ctx_, AddChild(ctx_, iq, "query", kNsPrivate), kE2EPolicyElement, kNsE2EPolicy);
  Pending pending;
  pending.kind = Pending::kE2EPolicy;
  SendIq(iq, std::move(pending));
}

void StropheClient::OnE2EPolicyAnswer(xmpp_stanza_t* stanza, bool ok) {
  std::string text;
  if (!ok) return;  // a server without private storage carries no policy
  if (!ReadPolicy(stanza, &text)) {
    Hux::LogWarning("xmpp", "the end-to-end policy of %s came back unreadable", ownBareJid_);
    return;
  }
  // Never stored, or stored empty: the account announces no policy.
  if (text.empty() || !clientSink_) return;
  clientSink_->OnE2EPolicyText(Hux::FromUtf8(ownBareJid_), Hux::FromUtf8(text));
}

}  // namespace qvx_xmpp

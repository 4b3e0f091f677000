// A message stanza as the chat stream reads it, on any input: no crash and no leak; a refusal leaves the record
// untouched; what the stream's parser accepts is read from its elements exactly as the codec reads the same
// elements printed back to text.
#include <strophe.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_answers.h"
#include "qvx_xmpp/xmpp_stream_guard.h"

namespace {

// The elements libstrophe's parser makes of the text, printed back; empty when the stream would refuse it.
std::string Printed(const std::string& text) {
  qvx_xmpp::XmppStreamGuard guard;
  if (guard.Feed(text.data(), text.size()) != qvx_xmpp::XmppStreamGuard::Verdict::kOk) return {};
  xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
  std::string printed;
  if (xmpp_stanza_t* parsed = xmpp_stanza_new_from_string(ctx, text.c_str())) {
    char* buffer = nullptr;
    size_t length = 0;
    if (xmpp_stanza_to_text(parsed, &buffer, &length) == XMPP_EOK && buffer) printed.assign(buffer, length);
    xmpp_free(ctx, buffer);
    xmpp_stanza_release(parsed);
  }
  xmpp_ctx_free(ctx);
  return printed;
}

void Check(const std::string& text, const std::string& printed, qvx_xmpp::StanzaPath path) {
  using qvx_xmpp::StanzaError;
  qvx_xmpp::IMMessageParam fromTree;
  const StanzaError treeError = qvx_xmpp::ReadMessageStanza(text, &fromTree, path);
  if (treeError != StanzaError::kNone && !(fromTree == qvx_xmpp::IMMessageParam())) std::abort();
  if (printed.empty()) return;
  qvx_xmpp::IMMessageParam fromText;
  if (qvx_xmpp::StanzaCodec::Decode(printed, &fromText, path) != StanzaError::kNone) return;
  if (treeError != StanzaError::kNone || !(fromTree == fromText)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string printed = Printed(text);
  Check(text, printed, qvx_xmpp::StanzaPath::kLive);
  Check(text, printed, qvx_xmpp::StanzaPath::kHistory);
  return 0;
}

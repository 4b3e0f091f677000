// A result of the account's message archive (urn:xmpp:mam) as the chat server sends it: whatever it holds,
// reading ends without a crash or a leak, and a message handed on has an id, a bare sender and a conversation
// with someone other than the account, whose side it is on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hux/string_convert.h"
#include "qvx_xmpp/strophe_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string own = "ann@localhost";
  qvx_xmpp::ArchiveResultRead read;
  qvx_xmpp::ArchiveResultKind kind;
  qvx_xmpp::ReadArchiveResultAnswer(text, own, &read, &kind);
  if (kind != qvx_xmpp::ArchiveResultKind::kMessage) return 0;
  const std::string from = Hux::ToUtf8String(read.record.from);
  const std::string to = Hux::ToUtf8String(read.record.to);
  if (read.record.messageId.IsEmpty() || from.empty() || from.find('/') != std::string::npos) abort();
  if (read.peer.empty() || read.peer == own) abort();
  if (from == own ? to != read.peer : (to != own || from != read.peer)) abort();
  return 0;
}

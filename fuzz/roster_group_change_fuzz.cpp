// A contact-group change from the chat server: its "before:after" version text and its member text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger/roster_member_text.h"

// Splits the input at its first newline and gives the part before it to the version parser and the
// rest to the member parser; only the members' result is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view version = input.substr(0, newline);
  // "1:2\na" gives version "1:2" and members "a"; without a newline the whole input is the
  // version.
  std::string_view members = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  int64_t before = 0;
  int64_t after = 0;
  ns_kelu_messager::CKeluMessenger::ParseVersionChange(Hux::CStringW(Hux::Utf8ToUtf16(version)), &before, &after);
  for (const auto& member : ns_kelu_messager::ParseRosterMemberText(Hux::CStringW(Hux::Utf8ToUtf16(members)))) {
    if (member.jid.IsEmpty() || member.jid.Find(u';') >= 0) abort();
  }
  return 0;
}

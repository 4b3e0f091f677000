// A legacy chat message's text as the invitation object reads it. Never crashes; a text it takes gives a
// known kind, and one it refuses leaves the object as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hux/string_convert.h"
#include "qv_webservice/invitation_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Hux::CStringW text = Hux::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  InvitationInfo info;
  Hux::CStringW intermediate;
  if (!info.ParseText(text, intermediate)) return 0;
  int valid = -1;
  info.Validate(intermediate, valid);
  if (valid == 1 && (info.kind < InvitationInfo::kInvitation || info.kind > InvitationInfo::kAnswer5)) abort();
  if (valid == 0 && (info.kind != 0 || info.secondValue != 0 || !info.mainText.IsEmpty())) abort();
  if (valid != 0 && valid != 1) abort();
  return 0;
}

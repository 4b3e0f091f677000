// Replies of the partner's account server: every reply parser over the same body.
#include <cstddef>
#include <cstdint>

#include "hux/cstring.h"
#include "signin/partner_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Hux::CStringA body(std::string(reinterpret_cast<const char*>(data), size));
  PartnerTokenReply token;
  ParsePartnerTokenReply(body, token, 0);
  ParsePartnerTokenReply(body, token, 1);
  PartnerResult result;
  ParsePartnerErrorReply(body, result);
  IsKnownPartnerErrorCode(result.code);
  Hux::CStringW text;
  ParsePartnerCodeReply(body, text);
  ParsePartnerEmailReply(body, text);
  ParsePartnerContactIdReply(body, text);
  return 0;
}

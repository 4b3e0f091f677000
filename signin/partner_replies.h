#pragma once
// Replies of the partner's account server: token, error, code, e-mail and contact-id bodies.

#include <cstdint>

#include "hux/cstring.h"

// The values of a token reply; empty or 0 until parsed.
struct PartnerTokenReply {
  Hux::CStringW accessToken;
  Hux::CStringW refreshToken;
  int64_t expiresIn = 0;  // seconds
};

// The last failure the partner server reported; code 0 when none.
struct PartnerResult {
  int32_t code = 0;
  Hux::CStringW message;
};

// 1 when the body is an object holding "access_token", "expires_in" and (when wanted) "refresh_token",
// none of them null; otherwise 0 and `out` is left as it was. A member of the wrong kind is skipped (an
// "expires_in" that is text, a fraction, outside 32 bits or negative leaves 0).
int ParsePartnerTokenReply(const Hux::CStringA& body, PartnerTokenReply& out, int wantRefresh);
// Resets `out`, then takes "code" and "message" when the body has them; always 1.
int ParsePartnerErrorReply(const Hux::CStringA& body, PartnerResult& out);
// 1 when the body has a non-null member of that name; `out` is set only when the member is a text.
int ParsePartnerCodeReply(const Hux::CStringA& body, Hux::CStringW& out);
int ParsePartnerEmailReply(const Hux::CStringA& body, Hux::CStringW& out);
int ParsePartnerContactIdReply(const Hux::CStringA& body, Hux::CStringW& out);
// 1 for the partner server's documented refusal codes.
int IsKnownPartnerErrorCode(int32_t code);

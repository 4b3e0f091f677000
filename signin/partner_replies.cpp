/*
 * Turns reply bodies from the partner server into plain values without trusting their shape. Every
 * body passes through ReadObject, which limits size and nesting and accepts only an object. The
 * parsers then check each member's kind before they convert it.
 */
#include "signin/partner_replies.h"

#include <json/value.h>

#include "hux/outside_json.h"
#include "hux/string_convert.h"

namespace {

// Reply bodies are small; a larger one is refused before it is parsed.
constexpr size_t kMaxReplyBytes = 1u << 20;

bool ReadObject(const Hux::CStringA& body, Json::Value& root) {
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = kMaxReplyBytes;
  limits.max_depth = 32;
  // The object check has to come before any lookup by name, which JsonCpp does not allow on an
  // array or a plain value.
  return Hux::ParseOutsideJson(body.view(), &root, nullptr, limits) && root.isObject();
}

// A null member counts as missing.
bool Present(const Json::Value& root, const char* name) { return root.isMember(name) && !root[name].isNull(); }

Hux::CStringW Wide(const Json::Value& v) { return Hux::Utf8ToWide(v.asString().c_str()); }

int ParseTextMember(const Hux::CStringA& body, const char* name, Hux::CStringW& out) {
  Json::Value root;
  if (!ReadObject(body, root) || !Present(root, name)) return 0;
  if (root[name].isString()) out = Wide(root[name]);
  return 1;
}

}  // namespace

int ParsePartnerTokenReply(const Hux::CStringA& body, PartnerTokenReply& out, int wantRefresh) {
  Json::Value root;
  if (!ReadObject(body, root)) return 0;
  if (!Present(root, "access_token") || !Present(root, "expires_in")) return 0;
  // All required members are checked before the first assignment, so a refused reply cannot leave
  // `out` half filled.
  if (wantRefresh && !Present(root, "refresh_token")) return 0;
  if (root["access_token"].isString()) out.accessToken = Wide(root["access_token"]);
  // A lifetime is a count of seconds: a negative one is not taken, so the token is never reused.
  const Json::Value& expires = root["expires_in"];
  // For example, 7200 is taken, while 3000000000 does not fit isInt and leaves the lifetime as it
  // was.
  if (expires.isInt() && expires.asInt() >= 0) out.expiresIn = expires.asInt64();
  if (wantRefresh && root["refresh_token"].isString()) out.refreshToken = Wide(root["refresh_token"]);
  return 1;
}

int ParsePartnerErrorReply(const Hux::CStringA& body, PartnerResult& out) {
  out = PartnerResult();
  Json::Value root;
  // A body that cannot be read leaves code 0, which OnLoginFailure takes as a reason to keep the
  // stored login.
  if (!ReadObject(body, root)) return 1;
  if (root["message"].isString()) out.message = Wide(root["message"]);
  if (root["code"].isInt()) out.code = root["code"].asInt();
  return 1;
}

int ParsePartnerCodeReply(const Hux::CStringA& body, Hux::CStringW& out) { return ParseTextMember(body, "code", out); }
int ParsePartnerEmailReply(const Hux::CStringA& body, Hux::CStringW& out) {
  return ParseTextMember(body, "email", out);
}
int ParsePartnerContactIdReply(const Hux::CStringA& body, Hux::CStringW& out) {
  return ParseTextMember(body, "contactId", out);
}

// Decides whether a failed silent device renewal is shown to the user.
int IsKnownPartnerErrorCode(int32_t code) {
  switch (code) {
    case 4001000:
    case 4002000:
    case 4003000:
    case 4003003:
    case 4003006:
    case 4011000:
    case 4041000:
      return 1;
    default:
      return 0;
  }
}

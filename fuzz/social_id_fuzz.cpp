// Jids and login-policy texts from the chat server and the web service: the social-id parser, the domain
// list and the checks that read it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chat_transport/login_domain_filter.h"
#include "chat_transport/social_id.h"
#include "hux/string_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\n');
  const Hux::CStringW first = Hux::FromUtf8(text.substr(0, split).c_str());
  const Hux::CStringW second = Hux::FromUtf8(split == std::string::npos ? "" : text.substr(split + 1).c_str());

  Hux::CStringW id;
  int isSocial = 0;
  ParseSocialId(first, id, isSocial);
  SocialPictureUrl(id);
  KLGetSmallPicUrlFromBigPicUrl(KLGetUserBigPicUrl(id));

  LoginDomainFilter filter;
  filter.SetDomains(first);
  filter.IsEmailAllowed(second);
  int code = 0;
  filter.CheckSocialLogin(second, code);
  return 0;
}

#pragma once
// The service's built-in addresses: the answers when neither the server configuration nor the installation
// names one.

namespace service_addresses {

inline constexpr char16_t kDefaultWebAddress[] = u"https://www.kchat.example";
inline constexpr char16_t kDevWebAddressHttp[] = u"http://dev.kchat.example";
inline constexpr char16_t kDevWebAddressHttps[] = u"https://dev.kchat.example";
inline constexpr char16_t kRegionalWebAddressWww[] = u"https://www.kelu-region.example";
inline constexpr char16_t kRegionalWebAddress[] = u"https://kelu-region.example";
// Searched for in a launch link's host, letter case ignored.
inline constexpr char kRegionalDomainSuffix[] = ".kelu-region.example";

inline constexpr char16_t kGatewayHost[] = u"gw.kchat.example";
inline constexpr char16_t kDevGatewayHost[] = u"gw.dev.kchat.example";
inline constexpr char16_t kXmppHost[] = u"xmpp.kchat.example";
inline constexpr char16_t kDevXmppHost[] = u"xmpp.dev.kchat.example";
inline constexpr char16_t kNotificationHost[] = u"notify.kchat.example";
inline constexpr char16_t kDevNotificationHost[] = u"notify.dev.kchat.example";
inline constexpr int kNotificationPort = 443;

inline constexpr char16_t kSocialPage[] = u"https://social.example/kchat";
inline constexpr char16_t kSupportArticle[] = u"https://support.kchat.example/articles/client";
inline constexpr char16_t kJoinLinkHost[] = u"kchat.example";

inline constexpr char16_t kCertificateBundleName[] = u"kcacert.pem";

}  // namespace service_addresses

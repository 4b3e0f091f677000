#pragma once
// The partner edition's stored values (section "CORVEL_DATA"), its OAuth client, the device serial
// number read from the partner's device library, and the device password made from it.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

class IE2ECryptoService;
namespace QV_webservice {
class IQVWebServiceAPI;
}

inline constexpr char16_t kPartnerSection[] = u"CORVEL_DATA";

inline constexpr char16_t kPartnerPubToken[] = u"corvel_kw_pub_token";
inline constexpr char16_t kPartnerPubTokenTime[] = u"corvel_kw_pub_token_timestamp";
inline constexpr char16_t kPartnerPubTokenExpiresIn[] = u"corvel_kw_pub_token_expires_in";
inline constexpr char16_t kPartnerDeviceRefreshToken[] = u"corvel_kw_refresh_token";
inline constexpr char16_t kPartnerDeviceRefreshTokenTime[] = u"corvel_kw_refresh_token_timestamp";
inline constexpr char16_t kPartnerSerialNumber[] = u"corvel_kw_serial_number";
inline constexpr char16_t kPartnerAccountSwitched[] = u"corvel_kw_account_switched";
inline constexpr char16_t kPartnerUserRefreshToken[] = u"corvel_mc_refresh_token";
inline constexpr char16_t kPartnerUserRefreshTokenTime[] = u"corvel_mc_refresh_token_timestamp";
// The OAuth client secret when one is configured for this installation.
inline constexpr char16_t kPartnerClientSecretKey[] = u"corvel_client_secret";

// Text read of `key` in "CORVEL_DATA": the store's result, 0 without a store (`value` then unchanged).
// Tokens and the client secret are kept sealed and come back opened; one that cannot be opened reads empty.
int ReadPartnerSetting(const char16_t* key, Hux::CStringW& value);
// Text write; tokens and the client secret are sealed first (without a secret store they are not written).
int WritePartnerSetting(const char16_t* key, const Hux::CStringW& value);
// Seconds since 1970 as the decimal text the partner keys hold.
int WritePartnerTime(const char16_t* key);

// The OAuth client of the partner edition.
Hux::CStringW PartnerClientId();
Hux::CStringW PartnerClientSecret();
// Stores the client secret (sealed).
int SetPartnerClientSecret(const Hux::CStringW& secret);

// Scheme and host of the partner account server ("https://..."), and the hosts of its web pages.
Hux::CStringW PartnerAccountServer();
Hux::CStringW PartnerMeetingWebHost();
Hux::CStringW PartnerPortalHost();

// The device serial number from "CORVEL.ObtainSN.dll"; empty when the device has none or the library is
// missing (that is logged once per read).
void ReadDeviceSerialNumber(Hux::CStringW& serial);
// The serial in the buffer the device library wrote (whatever it wrote): its text up to the first zero
// byte, the buffer's last byte made one; empty for the library's all-zero "no serial".
Hux::CStringW SerialFromDeviceBuffer(std::vector<char>& buffer);
// Where the device library is looked for: the module's folder unless set here (absolute folders only).
void SetPartnerDeviceLibraryFolder(const Hux::CStringW& folder);

// The serial number, read once per process.
const Hux::CStringW& CachedDeviceSerialNumber();
// Forgets the cached serial number, so the next ask reads the library again (tests).
void ResetDeviceSerialNumberCache();

// Fills serial and password (lower-case hexadecimal digest of client id, secret and public token) and
// remembers the serial; both unchanged without a web service or crypto service.
void MakeDevicePassword(Hux::CStringW& serial, Hux::CStringW& password, QV_webservice::IQVWebServiceAPI* ws,
                        const Hux::CStringW& publicToken);

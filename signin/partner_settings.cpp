/*
 * Stores the partner's settings, supplies its configuration and identifies the device.
 * ReadPartnerSetting and WritePartnerSetting seal the secret keys on the way in and open them on
 * the way out, so callers handle plain text only. Configuration comes from the application
 * context, with a built-in default for each value. The serial number comes from a separate device
 * library and can be cached for the process. MakeDevicePassword draws on all of these.
 */
#include "signin/partner_settings.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hux/app_context.h"
#include "hux/command_line.h"
#include "hux/dynamic_library.h"
#include "hux/file.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/os_info.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "kelu_data/app_prop_data.h"
#include "qv_webservice/crypto_service.h"
#include "qv_webservice/web_service_api.h"

namespace {

// The partner's texts are written with the last argument 1.
constexpr int kPartnerFlag = 1;

constexpr char16_t kConfigSection[] = u"CorvelChat";
// Defaults of the partner configuration; an installation may set its own in the application context.
constexpr char16_t kDefaultAccountServer[] = u"https://account.corvel.example";
constexpr char16_t kDefaultMeetingWebHost[] = u"meeting.corvel.example";
constexpr char16_t kDefaultPortalHost[] = u"portal.corvel.example";
constexpr char16_t kDefaultClientId[] = u"7d3c1a52-5a0e-4c53-9f6e-2b8a4f0c9e11";
constexpr char16_t kDefaultClientSecret[] = u"KwPartnerSecretA";

constexpr char16_t kDeviceLibrary[] = u"CORVEL.ObtainSN.dll";
constexpr char kDeviceExport[] = "cv_get_id";
constexpr size_t kSerialBufferSize = 1024;
// A serial number equal to this text is treated as none.
constexpr char16_t kNoSerial[] = u"00000000000000000000000000000000";
constexpr char16_t kOldSystemName[] = u"Microsoft Windows XP ";

bool IsSecretKey(const char16_t* key) {
  for (const char16_t* secret :
       {kPartnerPubToken, kPartnerDeviceRefreshToken, kPartnerUserRefreshToken, kPartnerClientSecretKey}) {
    // The length includes the terminator, so a key that merely begins with a secret key's name
    // does not match.
    if (std::char_traits<char16_t>::compare(key, secret, std::char_traits<char16_t>::length(secret) + 1) == 0)
      return true;
  }
  return false;
}

// Reading must pass the same context as writing did, so changing this prefix puts texts already
// stored at risk of no longer opening.
std::string SealContext(const char16_t* key) { return "CORVEL_DATA/" + Hux::Utf16ToUtf8(key); }

Hux::CStringW ConfigValue(const char16_t* key, const char16_t* fallback) {
  Hux::CStringW value;
  if (Hux::IQVXAppContext* context = Hux::GetAppContext()) context->ReadString(key, value, kConfigSection);
  // A configured value of blanks only becomes empty here and gives way to the default.
  value.Trim();
  return value.IsEmpty() ? Hux::CStringW(fallback) : value;
}

// Being optional, it tells a folder never set from one set to empty text; the latter still counts
// as an override.
std::optional<Hux::CStringW>& LibraryFolderOverride() {
  static std::optional<Hux::CStringW> folder;
  return folder;
}

std::optional<Hux::CStringW>& SerialCache() {
  static std::optional<Hux::CStringW> serial;
  return serial;
}

// The folder set in code wins over the command line, and this module's own location is the last
// choice.
Hux::CStringW DeviceLibraryFolder() {
  if (LibraryFolderOverride()) return *LibraryFolderOverride();
  // A host may name another folder on the module's command line (the library still loads by absolute path).
  if (const Hux::CommandLine* line = Hux::CommandLine::ForCurrentProcess()) {
    Hux::CStringW folder = line->GetSwitchValueNative("partner-device-dir");
    if (!folder.IsEmpty()) return folder;
  }
  return Hux::CFileName::GetModuleFilePath(reinterpret_cast<const void*>(&ReadDeviceSerialNumber));
}

using GetIdFn = int (*)(char* buffer, int capacity, int flags);

}  // namespace

// Returns 0 and leaves `value` alone when there is no store or the read fails. A secret that
// cannot be opened gives 1 with an empty value, so callers must test the text as well as the
// result.
int ReadPartnerSetting(const char16_t* key, Hux::CStringW& value) {
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return 0;
  Hux::CStringW stored;
  if (!store->ReadText(key, stored, kPartnerSection, kPartnerFlag)) return 0;
  // Empty text is never sealed by WritePartnerSetting, so there is nothing to open.
  if (IsSecretKey(key) && !stored.IsEmpty()) {
    Hux::SecretStore* secrets = Hux::GetSecretStore();
    Hux::CStringW opened;
    if (!secrets || !secrets->OpenText(stored, opened, SealContext(key))) {
      Hux::LogWarning("partner", "a stored partner secret cannot be opened; it is ignored");
      opened.Empty();
    }
    stored = opened;
  }
  value = stored;
  return 1;
}

int WritePartnerSetting(const char16_t* key, const Hux::CStringW& value) {
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return 0;
  Hux::CStringW stored = value;
  // Empty text is written as it is, so a secret can be erased even without a secret store.
  if (IsSecretKey(key) && !value.IsEmpty()) {
    Hux::SecretStore* secrets = Hux::GetSecretStore();
    stored = secrets ? secrets->SealText(value, SealContext(key)) : Hux::CStringW();
    if (stored.IsEmpty()) {
      Hux::LogWarning("partner", "no secret store: a partner secret is not kept");
      // Overwrites the earlier entry, so a secret that could not be sealed does not leave an
      // outdated one to be read later.
      store->WriteText(key, u"", kPartnerSection, kPartnerFlag);
      return 0;
    }
  }
  return store->WriteText(key, stored.c_str(), kPartnerSection, kPartnerFlag) ? 1 : 0;
}

// The time is stored as decimal text in whole seconds since 1970, such as 1700000000.
int WritePartnerTime(const char16_t* key) {
  return WritePartnerSetting(key, Hux::Int64ToStringW(static_cast<int64_t>(Hux::Time::Now().ToTimeT())));
}

Hux::CStringW PartnerClientId() { return ConfigValue(u"conf.partner.client_id", kDefaultClientId); }

Hux::CStringW PartnerClientSecret() {
  Hux::CStringW secret;
  ReadPartnerSetting(kPartnerClientSecretKey, secret);
  return secret.IsEmpty() ? Hux::CStringW(kDefaultClientSecret) : secret;
}

int SetPartnerClientSecret(const Hux::CStringW& secret) { return WritePartnerSetting(kPartnerClientSecretKey, secret); }

Hux::CStringW PartnerAccountServer() { return ConfigValue(u"conf.partner.account_server", kDefaultAccountServer); }
Hux::CStringW PartnerMeetingWebHost() { return ConfigValue(u"conf.partner.meeting_web_host", kDefaultMeetingWebHost); }
Hux::CStringW PartnerPortalHost() { return ConfigValue(u"conf.partner.portal_host", kDefaultPortalHost); }

// Takes effect at the next read of the library. A serial number already cached stays until
// ResetDeviceSerialNumberCache is called.
void SetPartnerDeviceLibraryFolder(const Hux::CStringW& folder) { LibraryFolderOverride() = folder; }

// Asks the device library anew on every call. `serial` is emptied first, so each early return
// means that there is no serial number.
void ReadDeviceSerialNumber(Hux::CStringW& serial) {
  serial.Empty();
  if (Hux::GetOsName().CompareNoCase(kOldSystemName) == 0) return;
  Hux::DynamicLibrary library;
  if (!library.Load(DeviceLibraryFolder(), kDeviceLibrary)) {
    Hux::LogInfo("partner", "device serial library not available");
    return;
  }
  auto getId = reinterpret_cast<GetIdFn>(library.Symbol(kDeviceExport));
  if (!getId) {
    Hux::LogWarning("partner", "device serial library has no serial export");
    return;
  }
  std::vector<char> buffer(kSerialBufferSize, 0);
  // The library is told 1023 of the 1024 bytes, which keeps the last one for the terminator. Any
  // result but 1 counts as failure.
  if (getId(buffer.data(), static_cast<int>(kSerialBufferSize - 1), 0) != 1) return;
  serial = SerialFromDeviceBuffer(buffer);
}

// Changes the caller's buffer: its last byte is overwritten so that the conversion cannot run past
// the end.
Hux::CStringW SerialFromDeviceBuffer(std::vector<char>& buffer) {
  if (buffer.empty()) return Hux::CStringW();
  buffer.back() = 0;  // the library is outside input: the text ends inside the buffer whatever it wrote
  Hux::CStringW text = Hux::FromUtf8(buffer.data());
  if (text.CompareNoCase(kNoSerial) == 0) return Hux::CStringW();
  return text;
}

// An empty result is cached too, so a missing library is not looked for again until the cache is
// reset.
const Hux::CStringW& CachedDeviceSerialNumber() {
  if (!SerialCache()) {
    Hux::CStringW serial;
    ReadDeviceSerialNumber(serial);
    SerialCache() = serial;
  }
  return *SerialCache();
}

void ResetDeviceSerialNumberCache() { SerialCache().reset(); }

// The password is the hex digest of client id, client secret and public token joined by &, so it
// changes with each public token. Without a crypto service both outputs stay untouched. If the
// digest fails, `serial` is already set but `password` is not, so callers must check the password.
void MakeDevicePassword(Hux::CStringW& serial, Hux::CStringW& password, QV_webservice::IQVWebServiceAPI* ws,
                        const Hux::CStringW& publicToken) {
  IE2ECryptoService* crypto = ws ? ws->GetCryptoService() : nullptr;
  if (!crypto) return;
  ReadDeviceSerialNumber(serial);
  if (serial.IsEmpty()) return;
  const Hux::CStringW text = PartnerClientId() + u"&" + PartnerClientSecret() + u"&" + publicToken;
  Hux::CStringA digest;
  if (!crypto->Digest(Hux::WideToUtf8(text), digest)) return;
  static const char kHex[] = "0123456789abcdef";
  std::u16string hex;
  for (char c : digest.view()) {
    // Made unsigned first, because a negative char would give an index outside the table. Byte
    // 0xa7, for example, gives index 10 and then 7, written as "a7".
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(static_cast<char16_t>(kHex[byte >> 4]));
    hex.push_back(static_cast<char16_t>(kHex[byte & 0x0f]));
  }
  password = Hux::CStringW(hex);
  // The serial number is stored only once a password has been made from the digest, so a failed
  // attempt leaves the stored one alone.
  if (!password.IsEmpty()) WritePartnerSetting(kPartnerSerialNumber, serial);
}

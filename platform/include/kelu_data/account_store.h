#pragma once
// The host's account store: the signed-in user's stored accounts with their login type and
// credentials, and the record exchanged with it.

#include <cstdint>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "hux/time.h"

namespace Hux {
class MainDB;
class SecretStore;
}  // namespace Hux

// The login type of an account and of a login profile.
enum KeluSnsType : int32_t {
  kSnsFacebook = 0,
  kSnsGoogle = 2,
  kSnsPartnerUser = 95,
  kSnsPartnerDevice = 96,
  kSnsDeviceNamed = 97,
  kSnsPellway = 98,
  kSnsNeverUsable = 99,
  kSnsEmail = 100,
  kSnsSSO = 101,
  kSnsNone = 102,
};

// The Google part of a stored account.
struct GoogleAccountInfo {
  Hux::CStringW text1;
  Hux::CStringW email;  // text 2
  int32_t value = 1;
  Hux::CStringW text3;
  Hux::CStringW text4;
  Hux::CStringW text5;
  Hux::CStringW text6;
  Hux::CStringW text7;
  Hux::CStringW text8;
};

// The stored account.
struct UserAccountInfo {
  int32_t loginType = kSnsNone;
  Hux::CStringW displayName;
  Hux::CStringW keyText;
  Hux::CStringW userId;  // empty: the account is not usable
  Hux::CStringW accountText12;
  int32_t accountValue13 = -1;
  int32_t accountValue14 = 0;
  int32_t accountValue15 = 0;  // account type
  int32_t accountValue16 = 1;
  Hux::CStringW accountText5;
  Hux::CStringW accountText18;
  Hux::Time tokenIssueTime;   // of the social-network or Google access token
  int32_t tokenLifetime = 0;  // seconds
  Hux::CStringW largeAvatarURL;
  Hux::CStringW smallAvatarURL;
  Hux::CStringW avatarFile;
  Hux::CStringW webTokenA;  // secret
  Hux::CStringW webTokenB;  // secret
  GoogleAccountInfo google;
  Hux::CStringW googleToken;         // secret
  Hux::CStringW googleRefreshToken;  // secret
  Hux::CStringW facebookToken;       // secret
  Hux::CStringW socialChatId;
  Hux::CStringW emailToken;  // secret: saved login token of types 99 and 100
  Hux::CStringW loginName;
  Hux::CStringW password;  // secret
  Hux::CStringW ssoToken;  // secret
  Hux::CStringW firstName;
  Hux::CStringW lastName;
  int32_t accountValue27 = 0;
  Hux::CStringW nameText;
  Hux::CStringW extraText1;
  Hux::CStringW extraText2;
  Hux::CStringW partnerAccountText;  // key of type 98
  Hux::CStringW partnerAccountText2;
  Hux::CStringW extraText3;

  // The key text of the record's login type copied into `out` (types 97 and 99 have none and leave it
  // alone; 102 answers 0 at once). 1 when `out` is not empty afterwards.
  int GetLoginKey(Hux::CStringW& out) const {
    switch (loginType) {
      case kSnsNone:
        return 0;
      case kSnsFacebook:
        out = socialChatId;
        break;
      case kSnsGoogle:
        out = google.email;
        break;
      case kSnsEmail:
      case kSnsSSO:
      case kSnsPartnerUser:
      case kSnsPartnerDevice:
        out = loginName;
        break;
      case kSnsPellway:
        out = partnerAccountText;
        break;
      default:
        break;
    }
    return out.IsEmpty() ? 0 : 1;
  }
  Hux::CStringW LoginKey() const {
    Hux::CStringW key;
    GetLoginKey(key);
    return key;
  }
};

namespace kelu_data {

// Stored accounts are named by (login type, login key). One of them may be the current account (the
// last one written with flag 1); an account made by CreateAccount and not yet written is the account
// being signed in. Main thread only.
class HUX_API IKeluAccountManager {
 public:
  virtual ~IKeluAccountManager() = default;

  virtual void Reserved0() {}  // 0
  // Starts a new account of that type and key: `info` is made fresh with them and becomes the account
  // being signed in until it is written with flag 1. Nonzero.
  virtual int CreateAccount(int32_t loginType, const Hux::CStringW& key, UserAccountInfo& info) = 0;  // 1
  // Every stored account of the type; nonzero when the list was produced.
  virtual int ListAccounts(int32_t loginType, std::vector<UserAccountInfo>& accounts) = 0;  // 2
  virtual void Reserved3() {}                                                               // 3
  // Removes the one account so named; an empty key names only an account stored under an empty key (never
  // every account of the type). Nonzero when one went.
  virtual int RemoveAccount(int32_t loginType, const Hux::CStringW& key) = 0;  // 4
  // Writes the record under its type and login key; flag 1 also makes it the current account (an
  // account of the same type and user id that was current is replaced, so a changed key moves it).
  virtual int WriteAccount(const UserAccountInfo& info, int flag) = 0;  // 5
  // Sets the default key of the type; an empty key clears it.
  virtual int SetDefaultKey(int32_t loginType, const Hux::CStringW& key) = 0;  // 6
  // Nonzero when there is a current account.
  virtual int ReadCurrentAccount(UserAccountInfo& info) = 0;  // 7
  virtual void Reserved8() {}                                 // 8
  // Nonzero when an account is being signed in.
  virtual int ReadPendingAccount(UserAccountInfo& info) = 0;  // 9

  // The default key of the type (empty when none); not one of the places the module calls.
  virtual Hux::CStringW GetDefaultKey(int32_t loginType) = 0;
  // The current account's login type alone; nonzero when there is a current account. A store may answer
  // without opening the account's secrets.
  virtual int ReadCurrentLoginType(int32_t& loginType) {
    UserAccountInfo info;
    if (!ReadCurrentAccount(info)) return 0;
    loginType = info.loginType;
    return 1;
  }
};

// The store over tables account and account_default of the main database. Passwords and tokens are
// sealed with `secrets` before they reach the database; both must outlive the store.
HUX_API std::unique_ptr<IKeluAccountManager> CreateSqliteAccountStore(Hux::MainDB& db, const Hux::SecretStore& secrets);

}  // namespace kelu_data

namespace Hux {

// The process's account store; null until the host installs one. Not owned.
HUX_API kelu_data::IKeluAccountManager* GetKeluAccountManager();
HUX_API void HostInstallKeluAccountManager(kelu_data::IKeluAccountManager* store);

}  // namespace Hux

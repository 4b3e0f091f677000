// The account manager's wrappers of the host's account store, login types and account settings.

#include <utility>
#include <vector>

#include "hux/number.h"
#include "hux/prop_sections.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "signin/account_manager.h"
#include "signin/social_chat_domain.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

// The partner hook that knows the partner login texts.
constexpr int kVazHookLoginType = 24;

// These names are the keys under which values are already stored; with a changed name, earlier
// values would no longer be found.
constexpr const char16_t* kKeyGoogleOAuthNew = u"com.kelu.account.gg.oauth.new";
constexpr const char16_t* kKeyDeviceScreenName = u"com.kelu.client.user.device.screenname";
constexpr const char16_t* kKeyActiveJid = u"messenger.activeJID";
// The social network's chat domain: a setting, with this default.
constexpr const char16_t* kKeySocialChatDomain = u"com.kelu.sns.chat.domain";
// Used when the property store is absent, the read fails or the stored text is empty.
constexpr const char16_t* kDefaultSocialChatDomain = u"chat.facebook.com";

// Lifetimes up to this are used whole; longer ones lose this margin.
constexpr int32_t kTokenMarginSeconds = 30;

// May be null, so methods test the result before using it. Those that call Store() again without a
// test do so only after ReadStoredAccount or ReadPendingOrCurrent succeeded, and both fail when
// there is no store.
kelu_data::IKeluAccountManager* Store() { return Hux::GetKeluAccountManager(); }

}  // namespace

Hux::CStringW ReturnEmptyString(int32_t /*loginType*/) { return Hux::CStringW(); }

Hux::CStringW GetSocialChatDomain() {
  if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) {
    Hux::CStringW stored;
    if (props->ReadText(kKeySocialChatDomain, stored, Hux::kPropSectionKeluChat, 0) && !stored.IsEmpty()) return stored;
  }
  return kDefaultSocialChatDomain;
}

Hux::CStringW MakeSocialChatJid(const Hux::CStringW& id) {
  if (id.IsEmpty()) return Hux::CStringW();
  return u"-" + id + u"@" + GetSocialChatDomain();
}

// A pending account takes precedence; the current one is read only when there is no pending one.
// Setters built on this therefore write back to whichever of the two was found.
int CKeluAccountManager::ReadPendingOrCurrent(UserAccountInfo& info) {
  kelu_data::IKeluAccountManager* store = Store();
  if (!store) return 0;
  if (store->ReadPendingAccount(info)) return 1;
  return store->ReadCurrentAccount(info) ? 1 : 0;
}

// Reads the current account only, never a pending one. Success also proves that the store exists,
// which the callers below rely on.
int CKeluAccountManager::ReadStoredAccount(UserAccountInfo& info) {
  kelu_data::IKeluAccountManager* store = Store();
  return store && store->ReadCurrentAccount(info) ? 1 : 0;
}

// Takes the first entry in the order the store lists them. On failure `info` is left as it was.
int CKeluAccountManager::ReadFirstAccountOfType(int32_t type, UserAccountInfo& info) {
  kelu_data::IKeluAccountManager* store = Store();
  if (!store) return 0;
  std::vector<UserAccountInfo> accounts;
  if (!store->ListAccounts(type, accounts) || accounts.empty()) return 0;
  info = accounts.front();
  return 1;
}

// The login key is derived from the record itself, so its login type and key fields must be filled
// in before the call. The result is that of WriteAccount.
int CKeluAccountManager::SaveAccount(const UserAccountInfo& info, int makeDefault) {
  kelu_data::IKeluAccountManager* store = Store();
  if (!store) return 0;
  Hux::CStringW key;
  info.GetLoginKey(key);
  int written = store->WriteAccount(info, makeDefault);
  if (makeDefault) store->SetDefaultKey(info.loginType, key);
  return written;
}

// Unlike SaveAccount, this passes the flag on without setting the default key itself.
int CKeluAccountManager::WriteStoredAccount(const UserAccountInfo& info, int flag) {
  kelu_data::IKeluAccountManager* store = Store();
  return store ? store->WriteAccount(info, flag) : 0;
}

// A missing store and a failed read both give kSnsNone, so callers cannot tell them apart from no
// login.
int CKeluAccountManager::GetStoredLoginType() {
  kelu_data::IKeluAccountManager* store = Store();
  int32_t type = kSnsNone;
  return store && store->ReadCurrentLoginType(type) ? type : kSnsNone;
}

// An empty key stands for no default; the saved accounts themselves are not removed here.
void CKeluAccountManager::ClearDefaultOfType(int32_t type) {
  if (kelu_data::IKeluAccountManager* store = Store()) store->SetDefaultKey(type, Hux::CStringW());
}

void CKeluAccountManager::RemoveAccountsOfType(int32_t type) {
  kelu_data::IKeluAccountManager* store = Store();
  if (!store) return;
  std::vector<UserAccountInfo> accounts;
  if (!store->ListAccounts(type, accounts)) return;
  // The loop walks the local list filled by ListAccounts, so removing accounts from the store does
  // not disturb the iteration.
  for (const UserAccountInfo& account : accounts) store->RemoveAccount(type, account.LoginKey());
}

// Acts only when the current account has this type; other saved accounts of the type stay, unlike
// in RemoveAccountsOfType.
void CKeluAccountManager::RemoveStoredAccountIfType(int32_t type) {
  UserAccountInfo info;
  if (!ReadStoredAccount(info) || info.loginType != type) return;
  Hux::CStringW key;
  info.GetLoginKey(key);
  Store()->RemoveAccount(type, key);
}

void CKeluAccountManager::ForgetStoredLogin() {
  // Must run before the account is removed: SetMessengerJid picks the property section from the
  // stored login type, so the address has to be cleared while that type can still be read. This
  // and the cache clearing happen even when no account is stored.
  SetMessengerJid(Hux::CStringW(), Hux::CStringW());
  ClearProfileCache();
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return;
  // Only the signed-out account goes; other saved accounts of its type stay.
  Store()->RemoveAccount(info.loginType, info.LoginKey());
  Store()->SetDefaultKey(kSnsNone, Hux::CStringW());
}

void CKeluAccountManager::ClearStoredToken() {
  ClearProfileCache();
  profileText40_.Empty();
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return;
  // An email account without a login name is removed as a whole instead of being blanked and
  // written back.
  if (info.loginType == kSnsEmail && info.loginName.IsEmpty()) {
    Store()->RemoveAccount(kSnsEmail, info.LoginKey());
    return;
  }
  // A default-built record supplies the reset values, so the numbers below follow the defaults of
  // UserAccountInfo. The user id and login type are kept, so HasUsableStoredAccount still judges
  // the record by them.
  const UserAccountInfo fresh;
  info.displayName.Empty();
  info.accountText5.Empty();
  info.accountText12.Empty();
  info.accountText18.Empty();
  info.accountValue13 = fresh.accountValue13;
  info.accountValue14 = fresh.accountValue14;
  info.accountValue15 = fresh.accountValue15;
  info.accountValue16 = fresh.accountValue16;
  info.webTokenA.Empty();
  info.webTokenB.Empty();
  Store()->WriteAccount(info, 0);
}

int CKeluAccountManager::HasUsableStoredAccount() {
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return 0;
  return info.loginType != kSnsNeverUsable && !info.userId.IsEmpty() ? 1 : 0;
}

// On failure both outputs keep their earlier contents, so the result must be checked before they
// are used.
int CKeluAccountManager::GetStoredWebTokens(Hux::CStringW& a, Hux::CStringW& b) {
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return 0;
  a = info.webTokenA;
  b = info.webTokenB;
  return 1;
}

// Writes to the pending account if there is one, whereas UpdateStoredAvatarFile touches only the
// current account and reports whether it found one. Both read the whole record, change one field
// and write it back, so the other fields survive.
void CKeluAccountManager::SetStoredAvatarFile(const Hux::CStringW& path) {
  UserAccountInfo info;
  if (!ReadPendingOrCurrent(info)) return;
  info.avatarFile = path;
  Store()->WriteAccount(info, 1);
}

void CKeluAccountManager::SetStoredNamePair(const Hux::CStringW& first, const Hux::CStringW& last) {
  UserAccountInfo info;
  if (!ReadPendingOrCurrent(info)) return;
  info.firstName = first;
  info.lastName = last;
  Store()->WriteAccount(info, 1);
}

void CKeluAccountManager::SetStoredNameText(const Hux::CStringW& text) {
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return;
  info.nameText = text;
  Store()->WriteAccount(info, 0);
}

int CKeluAccountManager::UpdateStoredAvatarFile(const Hux::CStringW& path) {
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return 0;
  info.avatarFile = path;
  Store()->WriteAccount(info, 1);
  return 1;
}

int CKeluAccountManager::SetStoredPrimaryString(const Hux::CStringW& text) {
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return 0;
  // The primary string is the display name, the same field that ClearStoredToken blanks.
  info.displayName = text;
  Store()->WriteAccount(info, 1);
  return 1;
}

// The login type picks the field: kSnsNeverUsable and kSnsEmail share the email token, kSnsSSO has
// its own. For other types the text is not stored and the result is 0, even though an account was
// found.
int CKeluAccountManager::SetStoredTokenForLoginType(const Hux::CStringW& text) {
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return 0;
  int set = 0;
  if (info.loginType == kSnsNeverUsable || info.loginType == kSnsEmail) {
    info.emailToken = text;
    set = 1;
  } else if (info.loginType == kSnsSSO) {
    info.ssoToken = text;
    set = 1;
  }
  Store()->WriteAccount(info, 1);
  return set;
}

int CKeluAccountManager::IsTokenStillValid(Hux::Time now, const Hux::CStringW& token, Hux::Time issueTime,
                                           int32_t lifetimeSeconds) {
  if (token.IsEmpty() || issueTime.is_null() || lifetimeSeconds == 0) return 0;
  const int64_t elapsed = (now - issueTime).InSeconds();
  // A negative age means the clock now stands before the issue time; the age cannot be relied on,
  // so the token counts as expired.
  if (elapsed < 0) return 0;
  // A lifetime of 3600 leaves 3570 usable seconds: valid at 3569, expired at 3570. A lifetime of
  // 30 is used whole, while 31 leaves just 1.
  const int64_t usable =
      lifetimeSeconds <= kTokenMarginSeconds ? lifetimeSeconds : int64_t{lifetimeSeconds} - kTokenMarginSeconds;
  return elapsed < usable ? 1 : 0;
}

int32_t CKeluAccountManager::ParseLoginType(const Hux::CStringW& text) {
  static const std::pair<const char16_t*, int32_t> kTexts[] = {
      {u"0", kSnsFacebook}, {u"2", kSnsGoogle},       {u"1", kSnsGoogle},   {u"100", kSnsEmail},
      {u"101", kSnsSSO},    {u"99", kSnsNeverUsable}, {u"98", kSnsPellway}, {u"97", kSnsDeviceNamed},
  };
  int32_t type = kSnsNone;
  for (const auto& [word, value] : kTexts) {
    if (text == word) {
      type = value;
      break;
    }
  }
  // Runs after the table, so the hook is handed the type found so far, or kSnsNone for an unknown
  // text, and can replace either through the pointer.
  if (IsVazEdition()) RunVazFeatureHook(kVazHookLoginType, &text, &type);
  return type;
}

void CKeluAccountManager::SetGoogleOAuthNewFlag() {
  // Marking the flag as loaded keeps GetGoogleOAuthNewFlag from reading the store again, so the
  // new value holds in memory even when there is no property store to write to.
  googleOAuthNewLoaded_ = 1;
  googleOAuthNew_ = 1;
  if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) {
    const int value = 1;
    props->WriteFlag(kKeyGoogleOAuthNew, &value, Hux::kPropSectionKeluChat, 0);
  }
}

int CKeluAccountManager::GetGoogleOAuthNewFlag() {
  if (!googleOAuthNewLoaded_) {
    if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) {
      int value = googleOAuthNew_;
      if (props->ReadFlag(kKeyGoogleOAuthNew, value, Hux::kPropSectionKeluChat, 0)) googleOAuthNew_ = value;
      // Set only once a property store was there to ask; until then each call tries again. A
      // failed read also counts as loaded and keeps the value in memory.
      googleOAuthNewLoaded_ = 1;
    }
  }
  return googleOAuthNew_;
}

void CKeluAccountManager::SetDeviceScreenName(const Hux::CStringW& name) {
  deviceScreenName_ = name;
  if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) {
    props->WriteText(kKeyDeviceScreenName, name, Hux::kPropSectionKeluChat, 0);
  }
}

Hux::CStringW CKeluAccountManager::GetDeviceScreenName() {
  Hux::CStringW stored;
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  if (props) props->ReadText(kKeyDeviceScreenName, stored, Hux::kPropSectionKeluChat, 0);
  // The stored name wins; the member answers when the store is absent or holds no name.
  return stored.IsEmpty() ? deviceScreenName_ : stored;
}

void CKeluAccountManager::SetMessengerJid(const Hux::CStringW& jid, const Hux::CStringW& xmppUserId) {
  // The stored address is written only when it differs from the one in memory, so this comparison
  // has to come before the member is updated. The section is named after the stored login type,
  // which keeps a separate address for each type.
  if (jid != messengerJid_) {
    if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) {
      const Hux::CStringW section = Hux::IntToStringW(GetStoredLoginType());
      props->WriteText(kKeyActiveJid, jid, section, 0);
    }
  }
  messengerJid_ = jid;
  xmppUserId_ = xmppUserId;
  // Clearing the user id leaves the earlier stamp in place; only a non-empty id renews it.
  if (!xmppUserId_.IsEmpty()) jidStamp_ = Hux::Time::MM_Now();
}

Hux::CStringW CKeluAccountManager::GetGoogleLinkedString() {
  if (HasKWAccount() == 1) return Hux::CStringW();
  if (!tokenRecord_.googleAccessToken.IsEmpty()) return tokenRecord_.googleAccessToken;
  // Tests bit 4 of the option word: 0x10 shifted right by 4 gives 1 and passes, 0x20 gives 2 and
  // fails. The stored account's Google token is a last resort, used only with this bit set and a
  // Google login.
  if ((static_cast<uint64_t>(optionWord4_) >> 4) & 1u) {
    UserAccountInfo info;
    if (ReadStoredAccount(info) && info.loginType == kSnsGoogle) return info.googleToken;
  }
  return Hux::CStringW();
}

/*
 * Keeps the signed-in user's profile in members and merges the same data into the host's stored
 * account. UpdateFromLoginProfile fills both at sign-in, ApplyProfileAmendment changes them from
 * partial records, and ClearProfileCache resets members at the end. Account changes follow one
 * pattern: read the account into a local copy, edit the copy, write it back; a return before that
 * still keeps what was already put in members. StartRandomDelay and TakeDueDelayed hold amendment
 * items back for a random time and share delayedSince_, whose null value means that no delay runs.
 */
#include "signin/account_manager.h"

#include <algorithm>
#include <cstring>

#include "hux/file.h"
#include "hux/random.h"
#include "kelu_data/account_store.h"
#include "qv_webservice/login_profile.h"

namespace {

constexpr const char16_t* kLargeAvatarSuffix = u"?type=large";
constexpr int32_t kFallbackDelaySpread = 20;
constexpr int64_t kJidStampMaxMinutes = 1440;

// Splits an arriving avatar URL into the small and the large form by login type.
void SplitAvatarUrl(int32_t loginType, const Hux::CStringW& url, UserAccountInfo& account) {
  if (loginType == kSnsFacebook) {
    Hux::CStringW small = url;
    small.Replace(kLargeAvatarSuffix, u"");
    account.largeAvatarURL = url;
    account.smallAvatarURL = small;
  } else if (loginType == kSnsEmail || loginType == kSnsSSO) {
    account.smallAvatarURL = url;
    // A URL that already has a query is used for both forms: a.png gives a.png?type=large, while
    // a.png?v=2 stays as it is. An empty URL stays empty instead of becoming a bare suffix.
    account.largeAvatarURL = (!url.IsEmpty() && url.Find(u'?') < 0) ? url + kLargeAvatarSuffix : url;
  } else {
    account.smallAvatarURL = url;
    account.largeAvatarURL = url;
  }
}

// Copies `from` onto `to`, overwriting it. Only a destination inside the data directory is written.
void CopyFileChecked(const Hux::CStringW& from, const Hux::CStringW& to) {
  // Copying a path onto itself must stop here, since creating the destination would empty the
  // source before it is read.
  if (from.IsEmpty() || to.IsEmpty() || from == to) return;
  Hux::CStringW dataDir = Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kDataFolder, 0);
  if (dataDir.IsEmpty() || !Hux::IsPathInside(to, dataDir)) return;
  Hux::CFile in;
  // The source is opened first, so that a missing one leaves an existing destination untouched.
  if (!in.OpenExisting(from, Hux::CFile::kRead)) return;
  Hux::CFile out;
  if (!out.CreateAlways(to, Hux::CFile::kWrite)) return;
  char buffer[16384];
  for (;;) {
    int64_t n = in.Read(buffer, sizeof(buffer));
    if (n <= 0) break;
    if (!out.Write(buffer, static_cast<size_t>(n))) break;
  }
}

// Bits count from 0 at the low end, and bit must be 0 to 63. The cast makes the shift fill with
// zeros, also for a word whose bit 63 makes it negative.
bool IsBitSet(int64_t word, int bit) { return ((static_cast<uint64_t>(word) >> bit) & 1u) != 0; }

// Touches only the bits in the mask: with word 0101 and mask 0110 in binary, set gives 0111 and
// clear gives 0001. The work is done unsigned, since bit 63 is the sign bit of the stored word.
void ApplyOptionChange(int64_t& word, const OptionChangeItem& change) {
  uint64_t value = static_cast<uint64_t>(word);
  value = change.set ? (value | change.mask) : (value & ~change.mask);
  word = static_cast<int64_t>(value);
}

// An absent field means no change. A field that is present but empty does overwrite the target,
// which is how an amendment can blank a text.
template <typename T>
void CopyIfPresent(T& target, const QV_webservice::OptionalField<T>& field) {
  if (field.HasValue()) target = field.Value();
}

}  // namespace

CKeluAccountManager::CKeluAccountManager() = default;
CKeluAccountManager::~CKeluAccountManager() = default;

// Works in two stages: the members first, then the stored account. Without a store the first stage
// still counts, and avatarChanged is then left as the caller set it, as it is for a null profile.
void CKeluAccountManager::UpdateFromLoginProfile(const IQVXLoginProfile* profile,
                                                 const std::vector<AccountUserItem>& scheduleForList,
                                                 const QV_webservice::WebList& listB, int& avatarChanged) {
  profileLoaded_ = 1;
  if (!profile) return;
  scheduleForUsers_ = scheduleForList;
  profileListB_ = listB;

  accountText_ = profile->GetAccountText22();
  profileValue23_ = profile->GetProfileValue23();
  tokenRecord_.text1 = profile->GetTokenText29();
  profileText40_ = profile->GetRegisteredPhone();
  profileText37_ = profile->GetProfileText37();
  profileText38_ = profile->GetProfileText38();
  profileText39_ = profile->GetProfileText39();
  profileText32_ = profile->GetProfileText32();
  profileText33_ = profile->GetProfileText33();
  profileText43_ = profile->GetProfileText43();
  kwTexts_[0] = profile->GetProfileText34();
  SetGoogleAccessToken(profile->GetGoogleAccessToken(), profile->GetGoogleTokenLifetime());
  // A null record keeps the previous one, here and for the room-system record below; the lists
  // further down are emptied instead.
  if (const ProfileRecord64* record = profile->GetProfileRecord64()) profileRecord64_ = *record;
  if (const RoomSystemInfo* info = profile->GetRoomSystemInfo()) kwInfo_ = *info;
  profileText68_ = profile->GetProfileText68();
  profileText69_ = profile->GetProfileText69();
  profileFlag44_ = profile->GetProfileFlag44() == 1 ? 1 : 0;
  optionWord1_ = profile->GetOptionWord1();
  optionWord2_ = profile->GetOptionWord2();
  optionWord5_ = profile->GetOptionWord5();
  optionWord6_ = profile->GetOptionWord6();
  optionWord7_ = profile->GetOptionWord7();
  optionWord3_ = profile->GetOptionWord3();
  optionWord4_ = profile->GetOptionWord4();
  tokenRecord_.text3 = profile->GetTokenText79();
  kwTexts_[5] = profile->GetKwText80();
  profileText24_ = profile->GetProfileText24();
  profileText50_ = profile->GetProfileText50();
  profileText52_ = profile->GetProfileText52();
  kwTexts_[1] = profile->GetKwText54();
  kwTexts_[2] = profile->GetKwText55();
  kwTexts_[3] = profile->GetKwText56();
  kwTexts_[4] = profile->GetKwText57();
  profileText58_ = profile->GetCallInAreaCode();
  profileText62_ = profile->GetProfileText62();
  profileValue72_ = profile->GetProfileValue72();
  // The profile must provide at least profileBlock74_.size() bytes, as the pointer carries no
  // length.
  if (const uint8_t* block = profile->GetProfileBlock74()) {
    std::memcpy(profileBlock74_.data(), block, profileBlock74_.size());
  }
  profileText81_ = profile->GetProfileText81();
  profileText84_ = profile->GetProfileText84();
  profileValue85_ = profile->GetProfileValue85();

  kelu_data::IKeluAccountManager* store = Hux::GetKeluAccountManager();
  if (!store) return;
  UserAccountInfo account;
  if (!store->ReadCurrentAccount(account))
    store->CreateAccount(profile->GetLoginType(), profile->GetKeyText(), account);

  // The stored account from the same profile.
  avatarChanged = 0;
  account.loginType = profile->GetLoginType();
  account.keyText = profile->GetKeyText();
  Hux::CStringW displayName = profile->GetDisplayName();
  if (account.loginType != kSnsPellway && !displayName.IsEmpty()) account.displayName = displayName;
  account.userId = profile->GetUserId();
  account.accountText12 = profile->GetAccountText12();
  account.accountValue13 = profile->GetAccountValue13();
  account.accountValue14 = profile->GetAccountValue14();
  account.accountValue15 = profile->GetAccountType();
  account.accountText5 = profile->GetAccountText5();
  account.webTokenA = profile->GetWebTokenA();
  account.webTokenB = profile->GetWebTokenB();
  account.accountText18 = profile->GetAccountText18();
  account.accountValue16 = profile->GetAccountValue16();
  account.firstName = profile->GetFirstName();
  account.lastName = profile->GetLastName();
  Hux::CStringW avatar = profile->GetAvatarUrl();
  // Picks the form that SplitAvatarUrl stores unchanged, large for Facebook and small for the
  // rest; comparing the other one could report a change for the same URL. It refers into account,
  // so the comparison has to come before the split.
  const Hux::CStringW& previous = account.loginType == kSnsFacebook ? account.largeAvatarURL : account.smallAvatarURL;
  if (avatar != previous) avatarChanged = 1;
  SplitAvatarUrl(account.loginType, avatar, account);
  account.accountValue27 = profile->GetAccountValue27();
  account.nameText = profile->GetNameText();

  profileText19_ = profile->GetProfileText19();

  Hux::CStringW email = profile->GetEmail();
  if (!email.IsEmpty()) {
    account.loginName = email;
    switch (account.loginType) {
      case kSnsGoogle:
        account.google.email = email;
        break;
      case kSnsFacebook:
        account.socialChatId = MakeSocialChatJid(profile->GetKeyText());
        break;
      case kSnsEmail:
      case kSnsPellway:
        account.emailToken = profile->GetLoginToken();
        break;
      case kSnsSSO: {
        Hux::CStringW token = profile->GetLoginToken();
        // An empty SSO token keeps the stored one, whereas the e-mail cases above take the token
        // as it comes.
        if (!token.IsEmpty()) account.ssoToken = token;
        break;
      }
      default:
        break;
    }
  }

  if (const QV_webservice::WebList* list = profile->GetProfileList65()) {
    profileList65_ = *list;
  } else {
    profileList65_.clear();
  }
  if (const std::vector<ProfileItem73>* list = profile->GetProfileList73()) {
    profileList73_ = *list;
  } else {
    profileList73_.clear();
  }
  profile->ReadNarrowText70(profileNarrowText70_);

  store->WriteAccount(account, 1);
  store->SetDefaultKey(account.loginType, Hux::CStringW());
}

// A narrower refresh than UpdateFromLoginProfile. Names and avatar go to the stored account, while
// option word 2 and list 65 go only to members. Without a profile or a store neither happens.
void CKeluAccountManager::SaveProfileToStore(const IQVXLoginProfile* profile) {
  kelu_data::IKeluAccountManager* store = Hux::GetKeluAccountManager();
  if (!profile || !store) return;
  UserAccountInfo account;
  if (!store->ReadCurrentAccount(account))
    store->CreateAccount(profile->GetLoginType(), profile->GetKeyText(), account);
  Hux::CStringW displayName = profile->GetDisplayName();
  if (account.loginType != kSnsPellway && !displayName.IsEmpty()) account.displayName = displayName;
  account.firstName = profile->GetFirstName();
  account.lastName = profile->GetLastName();
  optionWord2_ = profile->GetOptionWord2();
  if (const QV_webservice::WebList* list = profile->GetProfileList65()) {
    profileList65_ = *list;
  } else {
    profileList65_.clear();
  }
  SplitAvatarUrl(profile->GetLoginType(), profile->GetAvatarUrl(), account);
  store->WriteAccount(account, 1);
}

// Applies three parts in order: option changes, the schedule-for list, then the profile record.
// The first two take effect even if the record is absent or rejected. Flags in result are only
// ever raised, so the caller has to clear them beforehand.
void CKeluAccountManager::ApplyProfileAmendment(const ProfileAmendment& amendment, ProfileChangeFlags& result) {
  for (const OptionChangeItem& change : amendment.optionChanges) {
    // The change type is not the number of the member: 4 selects word 3, 5 selects word 4, and 3
    // selects the word inside kwInfo_.
    switch (change.changeType) {
      case 1:
        ApplyOptionChange(optionWord1_, change);
        result.optionsChanged = 1;
        break;
      case 2:
        ApplyOptionChange(optionWord2_, change);
        result.optionsChanged = 1;
        break;
      case 4:
        ApplyOptionChange(optionWord3_, change);
        result.optionsChanged = 1;
        break;
      case 5:
        ApplyOptionChange(optionWord4_, change);
        result.optionsChanged = 1;
        break;
      case 3: {
        int64_t word = kwInfo_.optionWord.ValueOr(0);
        ApplyOptionChange(word, change);
        kwInfo_.optionWord.Set(word);
        break;
      }
      default:
        break;
    }
  }

  const int64_t flags = amendment.flags.HasValue() ? amendment.flags.Value() : 0;
  // The list is replaced as a whole, never merged, so the flag with an empty list removes all
  // users. Without the flag the arriving entries are ignored.
  if (flags & kAmendmentReplacesScheduleFor) {
    scheduleForUsers_.clear();
    for (const ScheduleForEntry& entry : amendment.scheduleFor) {
      AccountUserItem item;
      item.userId = entry.text1;
      CopyIfPresent(item.email, entry.text2);
      CopyIfPresent(item.text3, entry.text3);
      CopyIfPresent(item.text4, entry.text4);
      CopyIfPresent(item.text5, entry.text5);
      if (entry.value.HasValue()) {
        // Splits the value into 32-bit halves, through unsigned so a negative one keeps its bits:
        // 0x0000000500000007 gives valueLow 7 and valueHigh 5.
        uint64_t v = static_cast<uint64_t>(entry.value.Value());
        item.valueLow = static_cast<uint32_t>(v);
        item.valueHigh = static_cast<uint32_t>(v >> 32);
      }
      scheduleForUsers_.push_back(item);
    }
  }

  if (!amendment.profile.HasValue()) return;
  const UserProfileRecord& record = amendment.profile.Value();
  // Accepts a record for the signed-in user or for kMagicUserId; one for someone else must not
  // overwrite this profile.
  if (record.userId != GetUserId() && record.userId != kMagicUserId) return;

  if (record.block52.HasValue()) {
    // Cleared first, so that parts missing from the arriving block end up as zeros rather than old
    // bytes.
    profileBlock74_.fill(0);
    const ProfileBlockRecord& block = record.block52.Value();
    for (size_t i = 0; i < block.parts.size(); ++i) {
      if (block.parts[i].HasValue()) {
        // Part i starts at byte i times sizeof(ProfileBlockPart), so an absent part leaves a gap
        // and does not move the later ones. All parts together must fit profileBlock74_.
        std::memcpy(profileBlock74_.data() + i * sizeof(ProfileBlockPart), block.parts[i].Value().data(),
                    sizeof(ProfileBlockPart));
      }
    }
  }
  result.optionsChanged = 1;

  kelu_data::IKeluAccountManager* store = Hux::GetKeluAccountManager();
  if (!store) return;
  UserAccountInfo account;
  // Unlike sign-in, an amendment creates no account. Stopping here also leaves the cached texts
  // below unchanged.
  if (!store->ReadCurrentAccount(account)) return;

  CopyIfPresent(account.displayName, record.displayName);
  CopyIfPresent(account.accountText5, record.text3);
  if (record.email.HasValue()) {
    account.loginName = record.email.Value();
    if (account.loginType == kSnsGoogle) account.google.email = record.email.Value();
  }
  if (record.avatarUrl.HasValue()) {
    const Hux::CStringW& url = record.avatarUrl.Value();
    if (url != account.smallAvatarURL) result.avatarChanged = 1;
    account.largeAvatarURL = url;
    SplitAvatarUrl(account.loginType, url, account);
  }
  CopyIfPresent(account.accountText12, record.text8);
  CopyIfPresent(account.accountValue13, record.value9);
  CopyIfPresent(account.accountValue14, record.value10);
  CopyIfPresent(account.accountValue15, record.accountType);
  CopyIfPresent(account.accountValue16, record.value12);
  CopyIfPresent(profileValue23_, record.value13);
  CopyIfPresent(profileText24_, record.text14);
  CopyIfPresent(account.firstName, record.firstName);
  CopyIfPresent(account.lastName, record.lastName);
  CopyIfPresent(account.accountValue27, record.value17);
  CopyIfPresent(account.nameText, record.text18);
  // The JID and the user id are taken only as a pair; one without the other is dropped.
  if (record.messengerJid.HasValue() && record.xmppUserId.HasValue()) {
    SetMessengerJid(record.messengerJid.Value(), record.xmppUserId.Value());
  }

  CopyIfPresent(profileText32_, record.text23);
  CopyIfPresent(profileText33_, record.text24);
  CopyIfPresent(profileText37_, record.text25);
  CopyIfPresent(profileText38_, record.text26);
  CopyIfPresent(profileText39_, record.text27);
  CopyIfPresent(profileText43_, record.text28);
  CopyIfPresent(profileFlag44_, record.flag29);
  CopyIfPresent(profileText50_, record.text33);
  CopyIfPresent(profileText52_, record.text34);
  CopyIfPresent(profileText58_, record.text40);
  CopyIfPresent(profileText62_, record.text43);
  CopyIfPresent(profileText68_, record.text50);
  CopyIfPresent(profileText69_, record.text51);

  if (record.record47.HasValue()) {
    const ProfileRecord47& r47 = record.record47.Value();
    CopyIfPresent(profileRecord64_.value64, r47.value);
    CopyIfPresent(profileRecord64_.text, r47.text);
    if (flags & kAmendmentReplacesRecord47Items) {
      profileRecord64_.items.clear();
      for (const ProfileItem47& in : r47.items) {
        ProfileItem64 item;
        std::copy(in.values.begin(), in.values.end(), item.values.begin());
        item.values[5] = in.value6.ValueOr(0);
        item.values[6] = in.value7;
        item.text = in.text.ValueOr(Hux::CStringW());
        profileRecord64_.items.push_back(item);
      }
    }
  }

  if (record.roomSystem.HasValue()) {
    // The arriving inner record replaces ours whole: present values taken, absent ones emptied.
    const RoomSystemInfo& room = record.roomSystem.Value();
    // Only phoneStatus is taken from the record. The option word in kwInfo_ stays, as change type
    // 3 maintains it.
    if (room.phoneStatus.HasValue()) {
      kwInfo_.phoneStatus.Set(room.phoneStatus.Value());
    } else {
      kwInfo_.phoneStatus = {};
    }
  }

  // Kept from before the merge, so that a field arriving with the value we already have does not
  // count as a change.
  const ProfileKWTexts kwBefore = kwTexts_;
  const ProfileTokenRecord tokenBefore = tokenRecord_;
  CopyIfPresent(tokenRecord_.text1, record.text19);
  if (record.googleAccessToken.HasValue()) {
    SetGoogleAccessToken(record.googleAccessToken.Value(), record.googleTokenLifetime.ValueOr(0));
  }
  CopyIfPresent(tokenRecord_.text3, record.text57);
  CopyIfPresent(kwTexts_[0], record.text31);
  CopyIfPresent(kwTexts_[1], record.text37);
  CopyIfPresent(kwTexts_[2], record.text38);
  CopyIfPresent(kwTexts_[3], record.text39);
  CopyIfPresent(kwTexts_[4], record.text41);
  CopyIfPresent(kwTexts_[5], record.text58);
  // The expiry is not compared: it is stamped anew with each arriving token, so the same token
  // would look changed.
  if (kwTexts_ != kwBefore || tokenRecord_.text1 != tokenBefore.text1 ||
      tokenRecord_.googleAccessToken != tokenBefore.googleAccessToken || tokenRecord_.text3 != tokenBefore.text3) {
    result.kwInfoChanged = 1;
  }

  store->WriteAccount(account, 1);
}

void CKeluAccountManager::SetAvatar(const Hux::CStringW& url, const Hux::CStringW& localFile) {
  kelu_data::IKeluAccountManager* store = Hux::GetKeluAccountManager();
  if (!store) return;
  UserAccountInfo account;
  if (!ReadPendingOrCurrent(account)) return;
  const Hux::CStringW storedPath = GetLocalAvatarFile();
  if (!storedPath.IsEmpty() && !localFile.IsEmpty()) CopyFileChecked(localFile, storedPath);
  account.smallAvatarURL = url;
  account.largeAvatarURL = url.IsEmpty() ? url : url + kLargeAvatarSuffix;
  account.avatarFile = localFile;
  store->WriteAccount(account, 1);
}

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined: high 1
// and low 2 give 0x100000002.
void CKeluAccountManager::SetOptionWords(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) {
  optionWord1_ = static_cast<int64_t>((static_cast<uint64_t>(high1) << 32) | low1);
  optionWord2_ = static_cast<int64_t>((static_cast<uint64_t>(high2) << 32) | low2);
}

void CKeluAccountManager::SetUserNames(const Hux::CStringW& a, const Hux::CStringW& b) {
  profileText32_ = a;
  profileText33_ = b;
}

void CKeluAccountManager::SetStringIfIdMatches(const Hux::CStringW& userId, int code, const Hux::CStringW& text) {
  // An empty id is refused first, because it would match an empty GetUserId().
  if (userId.IsEmpty() || code != 1 || userId != GetUserId()) return;
  profileText24_ = text;
}

void CKeluAccountManager::SetStampedString(const Hux::CStringW& text) {
  xmppUserId_ = text;
  jidStamp_ = Hux::Time::MM_Now();
}

void CKeluAccountManager::SetGoogleAccessToken(const Hux::CStringW& token, int32_t lifetimeSeconds) {
  tokenRecord_.googleAccessToken = token;
  // Zero or a negative lifetime counts as not given and becomes 3300 seconds, 55 minutes.
  const int32_t lifetime = lifetimeSeconds < 1 ? kDefaultGoogleTokenLifetime : lifetimeSeconds;
  tokenRecord_.googleTokenExpiry = Hux::Time::Now() + Hux::TimeDelta::FromSeconds(lifetime);
}

void CKeluAccountManager::ClearProfileCache() {
  scheduleForUsers_.clear();
  accountText_.Empty();
  profileText19_.Empty();
  xmppUserId_.Empty();
  messengerJid_.Empty();
  profileText32_.Empty();
  profileText43_.Empty();
  profileText33_.Empty();
  profileRecord64_.value = 0;
  kwInfo_.phoneStatus = {};
  profileText69_.Empty();
  profileText68_.Empty();
  for (Hux::CStringW& text : kwTexts_) text.Empty();
  tokenRecord_ = ProfileTokenRecord();
  profileFlag44_ = 0;
  optionWord1_ = optionWord2_ = optionWord3_ = optionWord4_ = 0;
  profileText24_.Empty();
  profileText52_.Empty();
  profileText58_.Empty();
  profileText62_.Empty();
  profileList65_.clear();
  // Resetting the start time along with the items cancels a running delay; TakeDueDelayed then
  // returns 0 and the next record starts a delay of its own.
  delayedAmendment_ = DelayedAmendment();
  delayedSince_ = Hux::Time();
  delayedSeconds_ = 0;
  profileValue72_ = 0;
  profileList73_.clear();
}

// One delay runs at a time. A record that arrives meanwhile adds its items and is released with
// the first one; its own bounds are not used.
uint32_t CKeluAccountManager::StartRandomDelay(const DelayedAmendment& record) {
  if (!delayedSince_.is_null()) {
    delayedAmendment_.items.insert(delayedAmendment_.items.end(), record.items.begin(), record.items.end());
    return 0;
  }
  delayedAmendment_ = record;
  delayedSince_ = Hux::Time::Now();
  // Bounds come from a server push: widened so no extreme overflows, and a delay below zero means now.
  const int64_t min = record.minDelaySeconds;
  const int64_t max = record.maxDelaySeconds;
  // Never 0, so the remainder below is defined. The upper bound itself is not reached: 10 and 30
  // give a spread of 20 and delays of 10 to 29. Bounds that are equal or reversed use the fallback
  // spread, so 10 and 10 also give 10 to 29.
  const uint64_t spread = max > min ? static_cast<uint64_t>(max - min) : static_cast<uint64_t>(kFallbackDelaySpread);
  const uint64_t draw = static_cast<uint32_t>(k_rand()) % spread;
  const int64_t delay = min + static_cast<int64_t>(draw);
  // A 0 returned from here means a delay that started and is due at once, which the result does
  // not tell from a joined one.
  delayedSeconds_ = delay < 0 ? 0u : static_cast<uint32_t>(delay);
  return delayedSeconds_;
}

int CKeluAccountManager::TakeDueDelayed(std::vector<AmendmentItem>& items, Hux::Time now) {
  if (delayedSince_.is_null()) return 0;
  const int64_t elapsed = (now - delayedSince_).InSeconds();
  // With a delay of 17, an elapsed time of 16 keeps waiting and 17 is due. A negative one means
  // the clock was set back and counts as due, since waiting could otherwise last far longer than
  // planned.
  if (elapsed >= 0 && elapsed < static_cast<int64_t>(delayedSeconds_)) return 0;
  delayedSince_ = Hux::Time();
  delayedSeconds_ = 0;
  items = std::move(delayedAmendment_.items);
  delayedAmendment_ = DelayedAmendment();
  return 1;
}

// Without a stamp there is nothing to age, so the answer is 0. The limit itself counts as old:
// 1439 minutes give 0 and 1440 give 1.
int CKeluAccountManager::IsStampOlderThanADay() const {
  if (jidStamp_.is_null()) return 0;
  return (Hux::Time::MM_Now() - jidStamp_).InMinutes() >= kJidStampMaxMinutes ? 1 : 0;
}

int CKeluAccountManager::GetScheduleForUser(int index, AccountUserItem& item) const {
  if (index < 0 || index >= GetScheduleForUserCount()) return 0;
  item = scheduleForUsers_[static_cast<size_t>(index)];
  return 1;
}

int CKeluAccountManager::GetOption1Bit60Value() const { return IsBitSet(optionWord1_, 60) ? 2 : 0; }
// The sense is reversed against the others: a set bit gives 1 and a clear one gives 2.
int CKeluAccountManager::GetOption1Bit61Value() const { return IsBitSet(optionWord1_, 61) ? 1 : 2; }
int CKeluAccountManager::GetOption2Bit9Value() const { return IsBitSet(optionWord2_, 9) ? 2 : 1; }
int CKeluAccountManager::GetOption2Bit14Value() const { return IsBitSet(optionWord2_, 14) ? 2 : 1; }
int CKeluAccountManager::GetOption2Bit52Value() const { return IsBitSet(optionWord2_, 52) ? 2 : 1; }

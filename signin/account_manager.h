/*
 * Holds the signed-in user's profile for the application and answers questions about it. The
 * profile lives in members: a sign-in fills them, amendments change single fields, and sign-out
 * resets them. The stored account is not kept here but read from the host's account store when an
 * operation needs it, edited as a copy and written back. A second group of members holds amendment
 * items until a random delay has run out.
 */
#pragma once
// The application's copy of the signed-in user's profile and its wrapper of the host's account
// store. One instance, a member of the application object. Main thread only; no lock.

#include <array>
#include <cstdint>
#include <vector>

#include "messenger_files/small_records.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "kelu_data/account_store.h"
#include "qv_webservice/web_service_records.h"
#include "signin/profile_records.h"
#include "signin/user_profile.h"

// Declared only, as this header needs no more than pointers to it; code that calls into a profile
// includes qv_webservice/login_profile.h.
class IQVXLoginProfile;

// Texts of the token record, then the expiry of its Google access token.
struct ProfileTokenRecord {
  Hux::CStringW text1;              // login-profile operation 29
  // Set it through SetGoogleAccessToken, which stamps the expiry in the same call; assigned alone,
  // a new token would keep the old token's expiry.
  Hux::CStringW googleAccessToken;  // operation 35
  Hux::CStringW text3;              // operation 79
  // A point in time, not a lifetime. It is stamped for an empty token too, so on its own it does
  // not show that there is a token.
  Hux::Time googleTokenExpiry;
};

// Room-system texts of the profile: login-profile operations 34, 54, 55, 56, 57 and 80.
using ProfileKWTexts = std::array<Hux::CStringW, 6>;

// The inline getters that return a reference give the member itself, so the next profile update or
// ClearProfileCache can change what a kept reference shows. Copy a text that has to outlast
// either.
class CKeluAccountManager final : public IQVXPTUserProfile {
 public:
  // Lifetime of a Google access token that arrives without one.
  static constexpr int32_t kDefaultGoogleTokenLifetime = 3300;

  CKeluAccountManager();
  ~CKeluAccountManager();
  // Copying is ruled out because a second cache would miss the amendments merged into the first.
  CKeluAccountManager(const CKeluAccountManager&) = delete;
  CKeluAccountManager& operator=(const CKeluAccountManager&) = delete;

  // ---- Profile cache (account_manager.cpp) ----
  // After a successful sign-in: caches the profile and fills and writes the stored account.
  void UpdateFromLoginProfile(const IQVXLoginProfile* profile, const std::vector<AccountUserItem>& scheduleForList,
                              const QV_webservice::WebList& listB, int& avatarChanged);
  // A fetched profile: names, option word 2, list 65 and the avatar into the stored account.
  void SaveProfileToStore(const IQVXLoginProfile* profile);
  // Merges a pushed or answered amendment; sets the first three flags of `result`.
  void ApplyProfileAmendment(const ProfileAmendment& amendment, ProfileChangeFlags& result);
  // Does nothing without a store or a readable account. The local file is copied only if both it
  // and the current avatar path are non-empty, and only to a place inside the data directory.
  void SetAvatar(const Hux::CStringW& url, const Hux::CStringW& localFile);
  // Each pair is the low and the high half of one 64-bit word. Words 3 to 7 keep their values.
  void SetOptionWords(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2);
  void SetUserNames(const Hux::CStringW& a, const Hux::CStringW& b);
  // Sets profileText24_, but only for code 1 and the signed-in user's own non-empty id; a mismatch
  // is dropped without a sign.
  void SetStringIfIdMatches(const Hux::CStringW& userId, int code, const Hux::CStringW& text);
  // Sets xmppUserId_ and restarts its age, even when the text is the same as before.
  void SetStampedString(const Hux::CStringW& text);
  // The lifetime counts from this call, so pass a token on as soon as it arrives.
  void SetGoogleAccessToken(const Hux::CStringW& token, int32_t lifetimeSeconds);
  // Sign-out: empties the per-account values.
  void ClearProfileCache();
  // The delay (seconds) when this record starts one; 0 when it joined a running delay.
  uint32_t StartRandomDelay(const DelayedAmendment& record);
  // 1 with the kept items once the delay has run out (or the clock went back); else 0.
  int TakeDueDelayed(std::vector<AmendmentItem>& items, Hux::Time now);
  // Turns 1 with the first UpdateFromLoginProfile call, even one with a null profile, so it tells
  // that a load was tried, not that profile data is there.
  int IsProfileLoaded() const { return profileLoaded_; }
  int IsStampOlderThanADay() const;
  // Valid indexes for GetScheduleForUser run from 0 to one below this count; a bad index returns 0
  // and leaves item as it was.
  int GetScheduleForUserCount() const { return static_cast<int>(scheduleForUsers_.size()); }
  int GetScheduleForUser(int index, AccountUserItem& item) const;
  // These five return codes, not truth values: except for the 0 here, both answers are nonzero, so
  // compare with the exact number.
  int GetOption1Bit60Value() const;
  int GetOption1Bit61Value() const;
  int GetOption2Bit9Value() const;
  int GetOption2Bit14Value() const;
  int GetOption2Bit52Value() const;

  // Read directly by the messenger's host services.
  const Hux::CStringW& GetAccountText() const { return accountText_; }
  // Lasts until the next sign-in profile overwrites it or ClearProfileCache empties it; nothing is
  // stored.
  void SetAccountText(const Hux::CStringW& text) { accountText_ = text; }
  const Hux::CStringW& GetXmppUserId() const { return xmppUserId_; }
  const Hux::CStringW& GetMessengerJid() const { return messengerJid_; }
  const Hux::CStringW& GetProfileText37Ref() const { return profileText37_; }
  const Hux::CStringW& GetProfileText38Ref() const { return profileText38_; }
  const Hux::CStringW& GetProfileText39Ref() const { return profileText39_; }
  // Returned without a look at the expiry; compare GetGoogleTokenExpiry with Hux::Time::Now()
  // before using it.
  const Hux::CStringW& GetGoogleAccessTokenText() const { return tokenRecord_.googleAccessToken; }
  Hux::Time GetGoogleTokenExpiry() const { return tokenRecord_.googleTokenExpiry; }
  const ProfileKWTexts& GetKWTexts() const { return kwTexts_; }
  const DelayedAmendment& GetDelayedAmendment() const { return delayedAmendment_; }
  uint32_t GetDelayedSeconds() const { return delayedSeconds_; }

  // ---- Stored accounts (stored_accounts.cpp) ----
  int ReadStoredAccount(UserAccountInfo& info);
  int ReadFirstAccountOfType(int32_t type, UserAccountInfo& info);
  int SaveAccount(const UserAccountInfo& info, int makeDefault);
  int WriteStoredAccount(const UserAccountInfo& info, int flag);
  int GetStoredLoginType();
  void ClearDefaultOfType(int32_t type);
  void RemoveAccountsOfType(int32_t type);
  void RemoveStoredAccountIfType(int32_t type);
  void ForgetStoredLogin();
  void ClearStoredToken();
  int HasUsableStoredAccount();
  int GetStoredWebTokens(Hux::CStringW& a, Hux::CStringW& b);
  void SetStoredAvatarFile(const Hux::CStringW& path);
  void SetStoredNamePair(const Hux::CStringW& first, const Hux::CStringW& last);
  void SetStoredNameText(const Hux::CStringW& text);
  int UpdateStoredAvatarFile(const Hux::CStringW& path);
  int SetStoredPrimaryString(const Hux::CStringW& text);
  int SetStoredTokenForLoginType(const Hux::CStringW& text);
  // Static, so it has no access to the token kept here; the caller passes it with the current
  // time.
  static int IsTokenStillValid(Hux::Time now, const Hux::CStringW& token, Hux::Time issueTime, int32_t lifetimeSeconds);
  static int32_t ParseLoginType(const Hux::CStringW& text);
  void SetGoogleOAuthNewFlag();
  int GetGoogleOAuthNewFlag();
  void SetDeviceScreenName(const Hux::CStringW& name);
  Hux::CStringW GetDeviceScreenName();
  void SetMessengerJid(const Hux::CStringW& jid, const Hux::CStringW& xmppUserId);
  Hux::CStringW GetGoogleLinkedString();
  // Gives the same member as GetGoogleAccessTokenText, so it too changes with each
  // SetGoogleAccessToken.
  const Hux::CStringW& GetCalendarLinkString() const { return tokenRecord_.googleAccessToken; }

  // ---- Profile accessors (user_profile_accessors.cpp) ----
  const Hux::CStringW& GetProfileText32() override;                                            // 0
  // The trailing numbers count this group from 0 in declaration order, so a member inserted in the
  // middle shifts all that follow.
  const Hux::CStringW& GetProfileText33() override;                                            // 1
  const Hux::CStringW& GetProfileText43() override;                                            // 2
  const Hux::CStringW& GetPrimaryKWText() override;                                            // 3
  const ProfileRecord64& GetProfileRecord64() override;                                        // 4
  const RoomSystemInfo& GetKWInfoRecord() override;                                            // 5
  int HasGoogleAccessToken() override;                                                         // 6
  int HasKWAccount() override;                                                                 // 7
  const Hux::CStringW& GetKWText2() override;                                                  // 8
  const Hux::CStringW& GetKWText3() override;                                                  // 9
  const Hux::CStringW& GetKWText4() override;                                                  // 10
  const Hux::CStringW& GetKWText5() override;                                                  // 11
  const Hux::CStringW& GetProfileText12() override;                                            // 12
  int IsOption1Bit40Clear() override;                                                          // 13
  int IsOption1Bit43Set() override;                                                            // 14
  int IsOption1Bit58Set() override;                                                            // 15
  const Hux::CStringW& GetProfileText68() override;                                            // 16
  const Hux::CStringW& GetProfileText69() override;                                            // 17
  const ProfileBlock74& GetProfileBlock74() override;                                          // 18
  int64_t GetOptionWord3() override;                                                           // 19
  int64_t GetOptionWord4() override;                                                           // 20
  const Hux::CStringW& GetTokenRecordText3() override;                                         // 21
  Hux::CStringW GetShortName() override;                                                       // 22
  Hux::CStringW GetUserId() override;                                                          // 23
  Hux::CStringW GetAccountText12() override;                                                   // 24
  int GetAccountType() override;                                                               // 25
  Hux::CStringW GetLoginName() override;                                                       // 26
  Hux::CStringW GetLargeAvatarUrl() override;                                                  // 27
  Hux::CStringW GetSmallAvatarUrl() override;                                                  // 28
  Hux::CStringW GetLocalAvatarFile() override;                                                 // 29
  Hux::CStringW GetLoginKey() override;                                                        // 30
  int GetLoginType() override;                                                                 // 31
  Hux::CStringW GetFirstName() override;                                                       // 32
  Hux::CStringW GetLastName() override;                                                        // 33
  Hux::CStringW GetTokenRecordText1() override;                                                // 34
  int64_t GetProfileValue23() override;                                                        // 35
  Hux::CStringW GetDisplayName(int ignored) override;                                          // 36
  Hux::CStringW GetLocalAvatarPath(int ignored) override;                                      // 37
  int GetProfileFlag44() override;                                                             // 38
  int IsOption1Bit24Clear() override;                                                          // 39
  int IsOption1Bit25Set() override;                                                            // 40
  int IsOption2Bit31Set() override;                                                            // 41
  int IsOption1Bit42Set() override;                                                            // 42
  int64_t GetOptionWord1() override;                                                           // 43
  int64_t GetOptionWord2() override;                                                           // 44
  int64_t GetOptionWord5() override;                                                           // 45
  int64_t GetOptionWord6() override;                                                           // 46
  int64_t GetOptionWord7() override;                                                           // 47
  int64_t GetOption2Bit6Mask() override;                                                       // 48
  const QV_webservice::WebList& GetProfileList65() override;                                   // 49
  const Hux::CStringW& GetProfileText24() override;                                            // 50
  const Hux::CStringW& GetProfileText50() override;                                            // 51
  const Hux::CStringW& SetProfileText50(const Hux::CStringW& text) override;                   // 52
  int IsOption1Bit34WithBit25() override;                                                      // 53
  int IsOption1Bit33Set() override;                                                            // 54
  int IsOption1Bit22Set() override;                                                            // 55
  int IsOption1Bit23Set() override;                                                            // 56
  int IsOption1Bit26Set() override;                                                            // 57
  int MakeRandomCode(Hux::CStringW& out) override;                                             // 58
  int IsOption1Bit35Set() override;                                                            // 59
  int IsOption1Bit36Set() override;                                                            // 60
  int IsOption1Bit37Set() override;                                                            // 61
  int IsOption1Bit38Set() override;                                                            // 62
  int IsOption1Bit19Set() override;                                                            // 63
  const Hux::CStringW& GetProfileText52() override;                                            // 64
  const QV_webservice::WebList& GetProfileListC() override;                                    // 65
  const QV_webservice::WebList& SetProfileListC(const QV_webservice::WebList& list) override;  // 66
  const QV_webservice::WebList& GetProfileListD() override;                                    // 67
  const QV_webservice::WebList& SetProfileListD(const QV_webservice::WebList& list) override;  // 68
  const Hux::CStringW& GetProfileText58() override;                                            // 69
  const Hux::CStringW& GetProfileText62() override;                                            // 70
  int GetProfileValue72() override;                                                            // 71
  int GetProfileValue72Minutes() override;                                                     // 72
  int GetProfileList73Count() override;                                                        // 73
  int GetProfileList73Item(int index, ProfileItem73& item) override;                           // 74
  int GetProfileNarrowText70(Hux::CStringA& text) override;                                    // 75
  int IsOption1Bit51ClearUnlessOption2Bit39() override;                                        // 76
  int IsOption1Bit28SetUnlessOption2Bit39() override;                                          // 77
  int IsOption1Bit5Set() override;                                                             // 78
  int IsOption1Bit30Set() override;                                                            // 79
  const Hux::CStringW& GetProfileText81() override;                                            // 80
  int IsOption2Bit45Set() override;                                                            // 81
  int IsOption1Bit63Set() override;                                                            // 82
  int IsOption2Bit53Clear() override;                                                          // 83
  Hux::CStringW GetProfileText40() override;                                                   // 84
  const Hux::CStringW& GetProfileText84() override;                                            // 85
  int GetProfileValue85() override;                                                            // 86
  // From here on the members are marked virtual instead of override, so the compiler does not
  // check them against the base class.
  virtual int IsOption1Bit48Set();                                                             // 87
  virtual int IsOption1Bit49Set();                                                             // 88
  virtual int IsOption2Bit18Set();                                                             // 89
  virtual int IsOption2Bit19Clear();                                                           // 90
  virtual int IsOption2Bit21Set();                                                             // 91
  virtual const Hux::CStringW& SetProfileText58(const Hux::CStringW& text);                    // 92

 private:
  // The current account, or the account being signed in when asked for it first.
  int ReadPendingOrCurrent(UserAccountInfo& info);

  Hux::CStringW deviceScreenName_;
  Hux::CStringW profileText19_;
  std::vector<AccountUserItem> scheduleForUsers_;
  QV_webservice::WebList profileListB_;
  Hux::CStringW accountText_;
  Hux::CStringW xmppUserId_;
  Hux::CStringW messengerJid_;
  int64_t profileValue23_ = 0;
  Hux::CStringW profileText37_;
  Hux::CStringW profileText38_;
  Hux::CStringW profileText39_;
  Hux::CStringW profileText32_;
  Hux::CStringW profileText33_;
  Hux::CStringW profileText43_;
  // A sign-in without this record keeps the old one. An amendment merges its value and text one by
  // one, but replaces the items together and only with kAmendmentReplacesRecord47Items.
  ProfileRecord64 profileRecord64_;
  // An amendment reaches it in two places: change type 3 edits optionWord, and a room-system
  // record sets or empties phoneStatus.
  RoomSystemInfo kwInfo_;
  Hux::CStringW profileText68_;
  Hux::CStringW profileText69_;
  Hux::CStringW profileText62_;
  int32_t profileFlag44_ = 0;
  // The option words are sets of bits in a signed type. A word with bit 63 set is negative, so
  // test it for being unequal to 0, not greater, and shift it as unsigned.
  int64_t optionWord1_ = 0;
  int64_t optionWord2_ = 0;
  int64_t optionWord3_ = 0;
  int64_t optionWord4_ = 0;
  // Words 5 to 7 come from the sign-in profile; no amendment change type reaches them.
  int64_t optionWord5_ = 0;
  int64_t optionWord6_ = 0;
  int64_t optionWord7_ = 0;
  Hux::CStringW profileText24_;
  Hux::CStringW profileText50_;
  Hux::CStringW profileText52_;
  // Lists C and D are not filled from the sign-in profile, unlike B and 65.
  QV_webservice::WebList profileListC_;
  QV_webservice::WebList profileListD_;
  // Comes from GetCallInAreaCode at sign-in and from text40 of an amendment.
  Hux::CStringW profileText58_;
  Hux::CStringW profileText12_;
  QV_webservice::WebList profileList65_;
  // Read from Hux::Time::MM_Now(), so its age has to be measured with that clock and not with
  // Hux::Time::Now(). Null until the first stamp.
  Hux::Time jidStamp_;
  int32_t profileLoaded_ = 0;
  // This and the two members below change together: StartRandomDelay sets them, TakeDueDelayed and
  // ClearProfileCache reset them.
  DelayedAmendment delayedAmendment_;
  // Null means that no delay is running. Test this and not delayedSeconds_, which is 0 for a delay
  // that is due at once.
  Hux::Time delayedSince_;
  // Fixed when the delay starts; records that join later do not change it.
  uint32_t delayedSeconds_ = 0;
  std::vector<ProfileItem73> profileList73_;
  int32_t profileValue72_ = 0;
  Hux::CStringA profileNarrowText70_;
  // The braces zero the block, so it reads as zeros until a profile brings one. Amendments write
  // it in steps of sizeof(ProfileBlockPart).
  ProfileBlock74 profileBlock74_{};
  int32_t googleOAuthNew_ = 0;
  int32_t googleOAuthNewLoaded_ = 0;
  // Slot 0 holds operation 34, slots 1 to 4 hold 54 to 57 and slot 5 holds 80. An amendment that
  // alters one of them raises kwInfoChanged.
  ProfileKWTexts kwTexts_;
  // Reset whole by ClearProfileCache, which also makes the expiry null. An amendment that alters
  // one of its texts raises kwInfoChanged; a new expiry alone does not.
  ProfileTokenRecord tokenRecord_;
  Hux::CStringW profileText81_;
  // Filled from the sign-in profile's GetRegisteredPhone.
  Hux::CStringW profileText40_;
  Hux::CStringW profileText84_;
  int32_t profileValue85_ = 0;
};

// Always empty: stands for the further text the web-service module takes per login type.
Hux::CStringW ReturnEmptyString(int32_t loginType);
// "-", the id, "@" and the social network's chat domain; empty for an empty id.
Hux::CStringW MakeSocialChatJid(const Hux::CStringW& id);

#pragma once
// One contact of the messenger: vCard profile, avatar files, online resources with presence and policy,
// and the end-to-end device-list version. The data store creates and deletes buddies; everyone else
// holds plain pointers until the store drops the buddy (removal, sign-out).

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/buddy_presence.h"
#include "messenger_store/packed_texts.h"
#include "qv_webservice/web_service_records.h"

namespace ns_kelu_messager {

class FoldedKeyword;
class IKeluMsgContext;

// Places of the profile record.
enum ProfileText {
  kProfileJid = 0,
  kProfileEmail = 1,
  kProfilePhone = 2,
  kProfileFirstName = 3,
  kProfileLastName = 4,
  kProfileScreenName = 5,
  kProfileAvatarUrl = 6,
  kProfileText8 = 7,
  kProfileText9 = 8,
};

// Presence-changed and policy-changed.
using BuddyChange = std::pair<int, int>;

// Resources kept per contact: a presence finds its resource by name in constant time, and a contact
// announcing ever new resources keeps the ones heard from last, so no peer can make a presence cost more
// time or memory than this many resources do.
inline constexpr size_t kMaxResourcesPerBuddy = 64;

// The edition's name rule: first name alone when both names are set.
Hux::CStringW JoinFirstLastName(std::u16string_view first, std::u16string_view last);

class CKeluBuddy : public IKeluBuddyExt {
 public:
  explicit CKeluBuddy(IKeluMsgContext* policySource);
  virtual ~CKeluBuddy();
  CKeluBuddy(const CKeluBuddy&) = delete;
  CKeluBuddy& operator=(const CKeluBuddy&) = delete;
  // A buddy is made on the heap or, in a bulk load, cut from the load's arena; delete gives back either.
  static void* operator new(size_t size) { return BlockArena::Allocate(size, nullptr); }
  static void* operator new(size_t size, BlockArena* arena) { return BlockArena::Allocate(size, arena); }
  static void operator delete(void* buddy) noexcept { BlockArena::Free(buddy); }
  static void operator delete(void* buddy, BlockArena*) noexcept { BlockArena::Free(buddy); }

  // IKeluBuddy
  Hux::CStringW GetJid() const override { return Kept(kProfileJid); }
  Hux::CStringW GetEmail() const override { return Kept(kProfileEmail); }
  Hux::CStringW GetPhoneNumber() const override { return Kept(kProfilePhone); }
  Hux::CStringW GetDisplayName() const override;
  Hux::CStringW GetFirstName() const override { return Kept(kProfileFirstName); }
  Hux::CStringW GetLastName() const override { return Kept(kProfileLastName); }
  Hux::CStringW GetScreenName() const override;
  int HasLocalAvatar() override;
  Hux::CStringW GetLocalAvatarPath() override;
  int GetPresence() const override { return presenceOverride_ == 1 ? kPresenceOnline : presence_; }
  Hux::CStringW GetSignature() const override { return presenceState_ ? presenceState_->statusText : EmptyText(); }
  int IsOnMobileDevice() const override;
  int IsOnPc() const override { return HasOnlineResource(kResourceDesktop); }
  int IsOnPad() const override;
  int IsContactType1() const override { return contactType_ == 1; }
  int IsContactType4() const override { return contactType_ == 4; }
  int IsContactType0() const override { return contactType_ == 0; }
  int GetVCardState() const override { return vcardState_; }
  Hux::CStringW GetLargeAvatarPath() override;
  Hux::CStringW GetAvatarUrl() const override { return Kept(kProfileAvatarUrl); }
  // Read without a copy, for comparisons over many buddies; valid until the buddy's profile texts change.
  std::u16string_view ProfileView(ProfileText place) const {
    return static_cast<size_t>(place) < kKeptProfileTexts
               ? profile_.Get(place)
               : RareText(place == kProfileText8 ? &RareState::profileText8 : &RareState::profileText9).view();
  }
  // The memory the searched texts are read from, asked for ahead of a walk over many buddies.
  void PrefetchProfile() const;
  int GetE2EModeWith(int mode) const override { return mode == 2 || e2eMode_ == 2 ? 2 : 3; }
  int HasE2EPolicy() const override;
  int HasOnlineE2EPolicy() const override;
  int IsListed() const override { return listed_; }
  int MatchesKeyword(const Hux::CStringW& keyword) const override;
  // The same with the keyword prepared once for a search over many buddies.
  int MatchesKeyword(const FoldedKeyword& keyword) const;
  int MatchesNameParts(const std::vector<Hux::CStringW>& words, int withPhone) override;
  int GetSortPriority() const override { return sortPriority_; }
  int IsPresenceOverridden() const override { return presenceOverride_ == 1; }
  Hux::CStringW GetTextA() const override { return RareText(&RareState::extraText1); }
  int64_t GetTime64() const override { return rare_ ? rare_->storedValue : 0; }
  Hux::CStringW GetTextB() const override { return RareText(&RareState::extraText2); }
  Hux::CStringW GetTextC() const override { return RareText(&RareState::extraText3); }
  Hux::CStringW GetTextD() const override { return RareText(&RareState::extraText4); }
  Hux::CStringW GetProfileText8() const override { return RareText(&RareState::profileText8); }
  // IKeluBuddyExt
  int64_t GetDeviceListSyncTime() const override { return rare_ ? rare_->deviceListSyncTime : 0; }
  Hux::CStringW GetDeviceListVersion() const override { return RareText(&RareState::deviceListVersion); }
  void SetProfileText8(const Hux::CStringW& text) override { SetRareText(&RareState::profileText8, text); }
  void SetPhoneNumber(const Hux::CStringW& number) override { profile_.Set(kProfilePhone, number.view()); }
  virtual void SetSortPriority(int priority) { sortPriority_ = priority; }

  // Setters used by the data store and the vCard refresh.
  void SetJidAndEmail(const Hux::CStringW& jid, const Hux::CStringW& email) {
    PackedTexts<kKeptProfileTexts>::Views texts = profile_.GetAll();
    texts[kProfileJid] = jid.view();
    texts[kProfileEmail] = email.view();
    profile_.SetAll(texts);
  }
  void SetFirstName(const Hux::CStringW& name) { profile_.Set(kProfileFirstName, name.view()); }
  void SetLastName(const Hux::CStringW& name) { profile_.Set(kProfileLastName, name.view()); }
  void SetScreenName(const Hux::CStringW& name) { profile_.Set(kProfileScreenName, name.view()); }
  void SetLocalAvatarPath(const Hux::CStringW& path) { SetRareText(&RareState::localAvatarPath, path); }
  void MarkAvatarPresent() { avatarPresent_ = 1; }
  int IsAvatarPresent() const { return avatarPresent_; }
  void SetAvatarUrl(const Hux::CStringW& url);
  void SetLargeAvatarUrl(const Hux::CStringW& url) { SetRareText(&RareState::largeAvatarUrl, url); }
  const Hux::CStringW& GetLargeAvatarUrl() const { return RareText(&RareState::largeAvatarUrl); }
  void SetLargeAvatarPath(const Hux::CStringW& path) { SetRareText(&RareState::localLargeAvatarPath, path); }
  void SetVCardTime(Hux::Time time) { vcardTime_ = time; }
  Hux::Time GetVCardTime() const { return vcardTime_; }
  void SetVCardState(int state) { vcardState_ = state; }
  void SetContactType(int type) { contactType_ = type; }
  int GetContactType() const { return contactType_; }
  void SetPresenceOverride(int value) { presenceOverride_ = value; }
  int GetSecondState() const { return presenceOverride_; }
  void SetE2EMode(int mode) { e2eMode_ = mode; }
  int GetE2EMode() const { return e2eMode_; }
  void SetClientIds(const Hux::CStringW& desktop, const Hux::CStringW& phone, const Hux::CStringW& tablet) {
    SetRareText(&RareState::desktopClientId, desktop);
    SetRareText(&RareState::phoneClientId, phone);
    SetRareText(&RareState::tabletClientId, tablet);
  }
  const Hux::CStringW& GetDesktopClientId() const { return RareText(&RareState::desktopClientId); }
  const Hux::CStringW& GetPhoneClientId() const { return RareText(&RareState::phoneClientId); }
  const Hux::CStringW& GetTabletClientId() const { return RareText(&RareState::tabletClientId); }
  void SetStoredValue(int64_t value) {
    if (value != 0 || rare_) Rare().storedValue = value;
  }
  void SetTextB(const Hux::CStringW& text) { SetRareText(&RareState::extraText2, text); }
  void SetTextC(const Hux::CStringW& text) { SetRareText(&RareState::extraText3, text); }
  void SetTextD(const Hux::CStringW& text) { SetRareText(&RareState::extraText4, text); }
  void SetTextA(const Hux::CStringW& text) { SetRareText(&RareState::extraText1, text); }
  // The stored paths, whether or not the files are still there.
  const Hux::CStringW& GetStoredAvatarPath() const { return RareText(&RareState::localAvatarPath); }
  const Hux::CStringW& GetStoredLargeAvatarPath() const { return RareText(&RareState::localLargeAvatarPath); }
  void MarkListed() { listed_ = 1; }
  void SetOnMobile() { onPhone_ = 1; }
  void SetOnPad() { onTablet_ = 1; }
  void SetDeviceListVersion(const Hux::CStringW& version, int64_t syncTime) {
    if (version.IsEmpty() && syncTime == 0 && !rare_) return;
    Rare().deviceListVersion = version;
    rare_->deviceListSyncTime = syncTime;
  }
  // The nine profile texts the buddy keeps (the record's tenth place is never kept).
  TenStringRecord GetProfile() const;
  size_t ResourceCount() const { return presenceState_ ? presenceState_->resources.size() : 0; }
  // Null when the contact has no resource of that name.
  const ResourceRecord* FindResource(const Hux::CStringW& name) const;

  // Copies the vCard's profile texts when the vCard carries any profile text; stamps the vCard time.
  int ApplyVCard(const TenStringRecord& vcard, int* avatarChanged);
  void LoadFromRow(const BuddyRow& row);
  // The same, taking the row's texts over instead of copying them, the profile texts' block cut from `arena`
  // when one is given (loading thousands at once).
  void LoadFromRow(BuddyRow&& row, BlockArena* arena = nullptr);
  void SaveToRow(BuddyRow& row) const;

  // Presence. A resource is known by its name: announcing a name again replaces that resource, and past
  // kMaxResourcesPerBuddy the one heard from least recently leaves.
  BuddyChange AddResource(int origin, const Hux::CStringW& name, const Hux::CStringW& statusText, int show,
                          const Hux::CStringW& policyText);
  BuddyChange UpdateResourcePresence(const Hux::CStringW& name, const Hux::CStringW& statusText, int show,
                                     const Hux::CStringW& policyText);
  int RemoveDeviceResource(const Hux::CStringW& name);
  // A policy text for every resource the buddy has, as if each had announced it again.
  BuddyChange ApplyPolicyText(const Hux::CStringW& policyText);
  void ClearResources();
  int PresenceOfResource(const Hux::CStringW& name) const;
  bool SharesListEntry(const Hux::CStringW& text) const;

  // Whether the state most contacts never have has been made (tests read it).
  bool HoldsRareState() const { return static_cast<bool>(rare_); }
  bool HoldsPresenceState() const { return static_cast<bool>(presenceState_); }

 private:
  using ResourceList = std::list<ResourceRecord>;
  // What presences build: most stored contacts are never heard from in a session, so this is made by the
  // first resource. Kept with the resources, so no presence scans them: resources that announced a policy,
  // online ones that did, and online ones of each device kind.
  struct PresenceState {
    ResourceList resources;  // heard from least recently first
    std::unordered_map<std::u16string, ResourceList::iterator> resourceByName;
    int policyResources = 0;
    int onlinePolicyResources = 0;
    int onlineResourcesOfKind[4] = {};
    Hux::CStringW statusText;
  };
  // Texts and values few contacts carry: made when the first of them is set to something.
  struct RareState {
    Hux::CStringW profileText8;
    Hux::CStringW profileText9;
    Hux::CStringW localAvatarPath;
    Hux::CStringW largeAvatarUrl;
    Hux::CStringW localLargeAvatarPath;
    Hux::CStringW phoneClientId;
    Hux::CStringW desktopClientId;
    Hux::CStringW tabletClientId;
    Hux::CStringW deviceListVersion;
    int64_t deviceListSyncTime = 0;
    Hux::CStringW extraText1;
    Hux::CStringW extraText2;
    Hux::CStringW extraText3;
    Hux::CStringW extraText4;
    int64_t storedValue = 0;
  };
  static const Hux::CStringW& EmptyText();
  RareState& Rare();
  PresenceState& Presence();
  const Hux::CStringW& RareText(Hux::CStringW RareState::*field) const { return rare_ ? (*rare_).*field : EmptyText(); }
  // An empty text on a buddy without the rare state leaves it unmade.
  void SetRareText(Hux::CStringW RareState::*field, const Hux::CStringW& text);
  void TakeRareText(Hux::CStringW RareState::*field, Hux::CStringW&& text);

  template <typename Row>
  void LoadRow(Row& row, BlockArena* arena);
  bool HasOnlineResource(int kind) const;
  // A URL other than the kept one (and not empty) names a new large avatar and forgets the old file.
  bool IsNewAvatarUrl(const Hux::CStringW& url) const;
  void TakeNewAvatarUrl(const Hux::CStringW& url);
  // An online resource's announced policy becomes the buddy's mode and its device's client id; true when the
  // client id changed.
  bool TakeResourcePolicy(const ResourceRecord& resource, int modeBefore);
  BuddyChange FinishPolicyChange(int presenceChanged, int policyChanged, int anyPolicyBefore, int modeBefore) const;
  bool DerivesDevicesFromResources() const;
  // The client-id field of a device kind, or null for other kinds.
  static Hux::CStringW RareState::*ClientIdOf(int kind);
  // The record becomes the resource of its name, heard from last; the oldest leave past the bound.
  void PutResource(const ResourceRecord& record);
  // Adds (+1) or takes away (-1) a resource's share of the counts below.
  void CountResource(const ResourceRecord& resource, int sign);
  void EraseResource(ResourceList::iterator it);

  Hux::CStringW Kept(ProfileText place) const { return Hux::CStringW(profile_.Get(place)); }

  // The profile record's first places, in one block (a large account loads thousands of contacts at once);
  // its texts 8 and 9 are rare.
  static constexpr size_t kKeptProfileTexts = kProfileText8;
  PackedTexts<kKeptProfileTexts> profile_;
  Hux::Time vcardTime_;
  IKeluMsgContext* policySource_ = nullptr;
  std::unique_ptr<PresenceState> presenceState_;
  std::unique_ptr<RareState> rare_;
  int avatarPresent_ = 0;
  int vcardState_ = 0;
  int contactType_ = 0;
  int presenceOverride_ = 0;
  int presence_ = kPresenceOffline;
  int onPhone_ = 0;
  int onTablet_ = 0;
  int e2eMode_ = 0;
  int listed_ = 0;
  int sortPriority_ = 9999;
};

// Null when memory runs out. From `arena` when one is given.
CKeluBuddy* NewBuddy(IKeluMsgContext* policySource, BlockArena* arena = nullptr);

}  // namespace ns_kelu_messager

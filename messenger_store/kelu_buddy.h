#pragma once
// One contact of the messenger: vCard profile, avatar files, online resources with presence and policy,
// and the end-to-end device-list version. The data store creates and deletes buddies; everyone else
// holds plain pointers until the store drops the buddy (removal, sign-out).

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/buddy_presence.h"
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
Hux::CStringW JoinFirstLastName(const Hux::CStringW& first, const Hux::CStringW& last);

class CKeluBuddy : public IKeluBuddyExt {
 public:
  explicit CKeluBuddy(IKeluMsgContext* policySource);
  virtual ~CKeluBuddy();
  CKeluBuddy(const CKeluBuddy&) = delete;
  CKeluBuddy& operator=(const CKeluBuddy&) = delete;

  // IKeluBuddy
  Hux::CStringW GetJid() const override { return profile_.texts[kProfileJid]; }
  Hux::CStringW GetEmail() const override { return profile_.texts[kProfileEmail]; }
  Hux::CStringW GetPhoneNumber() const override { return profile_.texts[kProfilePhone]; }
  Hux::CStringW GetDisplayName() const override;
  Hux::CStringW GetFirstName() const override { return profile_.texts[kProfileFirstName]; }
  Hux::CStringW GetLastName() const override { return profile_.texts[kProfileLastName]; }
  Hux::CStringW GetScreenName() const override;
  int HasLocalAvatar() override;
  Hux::CStringW GetLocalAvatarPath() override;
  int GetPresence() const override { return presenceOverride_ == 1 ? kPresenceOnline : presence_; }
  Hux::CStringW GetSignature() const override { return statusText_; }
  int IsOnMobileDevice() const override;
  int IsOnPc() const override { return HasOnlineResource(kResourceDesktop); }
  int IsOnPad() const override;
  int IsContactType1() const override { return contactType_ == 1; }
  int IsContactType4() const override { return contactType_ == 4; }
  int IsContactType0() const override { return contactType_ == 0; }
  int GetVCardState() const override { return vcardState_; }
  Hux::CStringW GetLargeAvatarPath() override;
  Hux::CStringW GetAvatarUrl() const override { return profile_.texts[kProfileAvatarUrl]; }
  // Read without a copy, for comparisons over many buddies.
  const Hux::CStringW& ProfileTextRef(ProfileText place) const { return profile_.texts[place]; }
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
  Hux::CStringW GetTextA() const override { return extraText1_; }
  int64_t GetTime64() const override { return storedValue_; }
  Hux::CStringW GetTextB() const override { return extraText2_; }
  Hux::CStringW GetTextC() const override { return extraText3_; }
  Hux::CStringW GetTextD() const override { return extraText4_; }
  Hux::CStringW GetProfileText8() const override { return profile_.texts[kProfileText8]; }
  // IKeluBuddyExt
  int64_t GetDeviceListSyncTime() const override { return deviceListSyncTime_; }
  Hux::CStringW GetDeviceListVersion() const override { return deviceListVersion_; }
  void SetProfileText8(const Hux::CStringW& text) override { profile_.texts[kProfileText8] = text; }
  void SetPhoneNumber(const Hux::CStringW& number) override { profile_.texts[kProfilePhone] = number; }
  virtual void SetSortPriority(int priority) { sortPriority_ = priority; }

  // Setters used by the data store and the vCard refresh.
  void SetJidAndEmail(const Hux::CStringW& jid, const Hux::CStringW& email) {
    profile_.texts[kProfileJid] = jid;
    profile_.texts[kProfileEmail] = email;
  }
  void SetFirstName(const Hux::CStringW& name) { profile_.texts[kProfileFirstName] = name; }
  void SetLastName(const Hux::CStringW& name) { profile_.texts[kProfileLastName] = name; }
  void SetScreenName(const Hux::CStringW& name) { profile_.texts[kProfileScreenName] = name; }
  void SetLocalAvatarPath(const Hux::CStringW& path) { localAvatarPath_ = path; }
  void MarkAvatarPresent() { avatarPresent_ = 1; }
  int IsAvatarPresent() const { return avatarPresent_; }
  void SetAvatarUrl(const Hux::CStringW& url);
  void SetLargeAvatarUrl(const Hux::CStringW& url) { largeAvatarUrl_ = url; }
  const Hux::CStringW& GetLargeAvatarUrl() const { return largeAvatarUrl_; }
  void SetLargeAvatarPath(const Hux::CStringW& path) { localLargeAvatarPath_ = path; }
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
    desktopClientId_ = desktop;
    phoneClientId_ = phone;
    tabletClientId_ = tablet;
  }
  const Hux::CStringW& GetDesktopClientId() const { return desktopClientId_; }
  const Hux::CStringW& GetPhoneClientId() const { return phoneClientId_; }
  const Hux::CStringW& GetTabletClientId() const { return tabletClientId_; }
  void SetStoredValue(int64_t value) { storedValue_ = value; }
  void SetTextB(const Hux::CStringW& text) { extraText2_ = text; }
  void SetTextC(const Hux::CStringW& text) { extraText3_ = text; }
  void SetTextD(const Hux::CStringW& text) { extraText4_ = text; }
  void SetTextA(const Hux::CStringW& text) { extraText1_ = text; }
  // The stored paths, whether or not the files are still there.
  const Hux::CStringW& GetStoredAvatarPath() const { return localAvatarPath_; }
  const Hux::CStringW& GetStoredLargeAvatarPath() const { return localLargeAvatarPath_; }
  void MarkListed() { listed_ = 1; }
  void SetOnMobile() { onPhone_ = 1; }
  void SetOnPad() { onTablet_ = 1; }
  void SetDeviceListVersion(const Hux::CStringW& version, int64_t syncTime) {
    deviceListVersion_ = version;
    deviceListSyncTime_ = syncTime;
  }
  const TenStringRecord& GetProfile() const { return profile_; }
  size_t ResourceCount() const { return resources_.size(); }
  // Null when the contact has no resource of that name.
  const ResourceRecord* FindResource(const Hux::CStringW& name) const;

  // Copies the ten vCard texts when the vCard carries any profile text; stamps the vCard time.
  int ApplyVCard(const TenStringRecord& vcard, int* avatarChanged);
  void LoadFromRow(const BuddyRow& row);
  // The same, taking the row's texts over instead of copying them (loading thousands at open).
  void LoadFromRow(BuddyRow&& row);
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

 private:
  template <typename Row>
  void LoadRow(Row& row);
  bool HasOnlineResource(int kind) const;
  // An online resource's announced policy becomes the buddy's mode and its device's client id; true when the
  // client id changed.
  bool TakeResourcePolicy(const ResourceRecord& resource, int modeBefore);
  BuddyChange FinishPolicyChange(int presenceChanged, int policyChanged, int anyPolicyBefore, int modeBefore) const;
  bool DerivesDevicesFromResources() const;
  Hux::CStringW* ClientIdOf(int kind);
  using ResourceList = std::list<ResourceRecord>;
  // The record becomes the resource of its name, heard from last; the oldest leave past the bound.
  void PutResource(const ResourceRecord& record);
  // Adds (+1) or takes away (-1) a resource's share of the counts below.
  void CountResource(const ResourceRecord& resource, int sign);
  void EraseResource(ResourceList::iterator it);

  TenStringRecord profile_;
  int avatarPresent_ = 0;
  Hux::CStringW localAvatarPath_;
  Hux::Time vcardTime_;
  int vcardState_ = 0;
  Hux::CStringW largeAvatarUrl_;
  Hux::CStringW localLargeAvatarPath_;
  ResourceList resources_;  // heard from least recently first
  std::unordered_map<std::u16string, ResourceList::iterator> resourceByName_;
  // Kept with the resources, so no presence scans them: resources that announced a policy, online ones
  // that did, and online ones of each device kind.
  int policyResources_ = 0;
  int onlinePolicyResources_ = 0;
  int onlineResourcesOfKind_[4] = {};
  int contactType_ = 0;
  int presenceOverride_ = 0;
  int presence_ = kPresenceOffline;
  int onPhone_ = 0;
  int onTablet_ = 0;
  Hux::CStringW statusText_;
  int e2eMode_ = 0;
  Hux::CStringW phoneClientId_;
  Hux::CStringW desktopClientId_;
  Hux::CStringW tabletClientId_;
  int64_t deviceListSyncTime_ = 0;
  Hux::CStringW deviceListVersion_;
  IKeluMsgContext* policySource_ = nullptr;
  int listed_ = 0;
  int sortPriority_ = 9999;
  Hux::CStringW extraText1_;
  int64_t storedValue_ = 0;
  Hux::CStringW extraText2_;
  Hux::CStringW extraText3_;
  Hux::CStringW extraText4_;
};

// Null when memory runs out.
CKeluBuddy* NewBuddy(IKeluMsgContext* policySource);

}  // namespace ns_kelu_messager

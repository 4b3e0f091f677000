/*
 * Keeps the state of one contact and turns presences, vCards and stored rows into changes of it.
 * The profile sits in one packed block; rarely used texts and presence data live in two further
 * blocks made on first need, so readers fall back to empty text or zero without them. A presence
 * passes through AddResource or UpdateResourcePresence to PutResource, which files the record by
 * name and keeps the totals in step through CountResource. Device and policy questions are
 * answered from those totals or from the phone and tablet flags. Rows carry the profile and policy
 * mode, but no resources.
 */
#include "messenger_store/kelu_buddy.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>

#include "hux/file.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/folded_keyword.h"
#include "messenger_store/text_split.h"
#include "messenger_store/vaz_feature_hook.h"

namespace ns_kelu_messager {
namespace {

Hux::CStringW Lower(Hux::CStringW text) { return text.MakeLower(); }

bool StartsWith(const Hux::CStringW& text, const Hux::CStringW& prefix) {
  // The length test comes first so that Left is not asked for more than the text holds; an empty
  // prefix matches every text.
  return text.GetLength() >= prefix.GetLength() && text.Left(prefix.GetLength()) == prefix;
}

// The path is forgotten once its file is missing or empty.
bool CheckAvatarFile(Hux::CStringW& path) {
  if (path.IsEmpty()) return false;
  if (Hux::CFileName::GetFileSize(path) > 0) return true;
  path.Empty();
  return false;
}

}  // namespace

// With one part empty the other is returned alone in every edition. With both set, "Ann" and "Lee"
// give "LeeAnn" when customized, "Ann" in the Vaz edition and "Ann Lee" otherwise; the customized
// test comes first and wins if both hold.
Hux::CStringW JoinFirstLastName(std::u16string_view first, std::u16string_view last) {
  if (first.empty()) return Hux::CStringW(last);
  if (last.empty()) return Hux::CStringW(first);
  std::u16string name;
  if (IsVazCustomized()) {
    name.reserve(last.size() + first.size());
    name.append(last).append(first);
  } else if (IsVazEdition()) {
    name = first;
  } else {
    name.reserve(first.size() + 1 + last.size());
    name.append(first).append(u" ").append(last);
  }
  return Hux::CStringW(std::move(name));
}

// The policy source is kept as a plain pointer and not owned, so it must outlive the buddy. Null
// is allowed: the device questions then go by the phone and tablet flags.
CKeluBuddy::CKeluBuddy(IKeluMsgContext* policySource) : policySource_(policySource) {}
CKeluBuddy::~CKeluBuddy() = default;

// Arena and heap blocks are aligned to 8.
static_assert(alignof(CKeluBuddy) <= 8);

CKeluBuddy* NewBuddy(IKeluMsgContext* policySource, BlockArena* arena) {
  try {
    // This form picks the class's own operator new. Should the constructor throw, the operator
    // delete with the matching arena parameter gives the block back before the catch is reached.
    return new (arena) CKeluBuddy(policySource);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const Hux::CStringW& CKeluBuddy::EmptyText() {
  // One shared object that lives on after the call, so RareText can hand out a reference even for
  // a buddy without rare state.
  static const Hux::CStringW empty;
  return empty;
}

CKeluBuddy::RareState& CKeluBuddy::Rare() {
  if (!rare_) rare_ = std::make_unique<RareState>();
  return *rare_;
}

CKeluBuddy::PresenceState& CKeluBuddy::Presence() {
  if (!presenceState_) presenceState_ = std::make_unique<PresenceState>();
  return *presenceState_;
}

void CKeluBuddy::SetRareText(Hux::CStringW RareState::*field, const Hux::CStringW& text) {
  if (text.IsEmpty() && !rare_) return;
  // Once the rare state exists an empty text is written too, since it has to clear what the field
  // held before.
  Rare().*field = text;
}

void CKeluBuddy::TakeRareText(Hux::CStringW RareState::*field, Hux::CStringW&& text) {
  if (text.IsEmpty() && !rare_) return;
  Rare().*field = std::move(text);
}

// Joins two storage places into one record: places 0 to 6 come from the packed block, 7 and 8 from
// the rare state, which yields empty texts when it was not made.
TenStringRecord CKeluBuddy::GetProfile() const {
  TenStringRecord record;
  for (size_t place = 0; place < kKeptProfileTexts; ++place) record.texts[place] = Hux::CStringW(profile_.Get(place));
  record.texts[kProfileText8] = RareText(&RareState::profileText8);
  record.texts[kProfileText9] = RareText(&RareState::profileText9);
  return record;
}

Hux::CStringW CKeluBuddy::GetDisplayName() const {
  // Falls back from the joined name to the screen name, then to the email. A screen name without
  // '@' reads as empty here, so it is passed over in favour of the email.
  Hux::CStringW name = JoinFirstLastName(profile_.Get(kProfileFirstName), profile_.Get(kProfileLastName));
  if (name.IsEmpty()) name = GetScreenName();
  if (name.IsEmpty()) name = GetEmail();
  return name;
}

Hux::CStringW CKeluBuddy::GetScreenName() const {
  const std::u16string_view name = profile_.Get(kProfileScreenName);
  // The '@' test applies to this getter; keyword and name searches read the kept text directly and
  // still match a screen name without one.
  return name.find(u'@') != name.npos ? Hux::CStringW(name) : Hux::CStringW();
}

void CKeluBuddy::PrefetchProfile() const {
#if defined(__GNUC__) || defined(__clang__)
  const char* from = static_cast<const char*>(profile_.Data());
  const size_t bytes = profile_.Bytes();
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(from + at);
  // The block need not start on a 64-byte boundary, so the steps can miss its last line. With 100
  // bytes starting at offset 60, the steps touch offsets 60 and 124, and only this request reaches
  // 159, in the third line. The test keeps an empty block from asking for the byte before it.
  if (bytes) __builtin_prefetch(from + bytes - 1);
#endif
}

int CKeluBuddy::HasLocalAvatar() {
  if (rare_ && CheckAvatarFile(rare_->localAvatarPath)) return 1;
  // Reached with no stored path or after CheckAvatarFile has just emptied it, so the present mark
  // goes down together with the path.
  avatarPresent_ = 0;
  return 0;
}

// HasLocalAvatar has to run first: it drops a path whose file is gone, and a nonzero answer also
// proves that rare_ is set.
Hux::CStringW CKeluBuddy::GetLocalAvatarPath() { return HasLocalAvatar() ? rare_->localAvatarPath : Hux::CStringW(); }

Hux::CStringW CKeluBuddy::GetLargeAvatarPath() {
  return rare_ && CheckAvatarFile(rare_->localLargeAvatarPath) ? rare_->localLargeAvatarPath : Hux::CStringW();
}

bool CKeluBuddy::HasOnlineResource(int kind) const {
  // The range test guards the four-element array, so a kind outside 0 to 3 simply counts as not
  // online.
  return presenceState_ && kind >= 0 && kind < 4 && presenceState_->onlineResourcesOfKind[kind] > 0;
}

const ResourceRecord* CKeluBuddy::FindResource(const Hux::CStringW& name) const {
  if (!presenceState_) return nullptr;
  auto it = presenceState_->resourceByName.find(name.str());
  // The map holds list iterators, and the result points into the list node. It stays valid while
  // other resources come, go or move, and ends when this resource is erased.
  return it == presenceState_->resourceByName.end() ? nullptr : &*it->second;
}

// The totals are right only if a record is taken away with the same name, presence and policy it
// was added with. Call with -1 before changing a stored record and with +1 afterwards. An online
// phone with a policy moves three totals; the same phone offline moves policyResources alone.
void CKeluBuddy::CountResource(const ResourceRecord& resource, int sign) {
  PresenceState& state = Presence();
  const bool online = resource.presence != kPresenceOffline;
  if (resource.policy.present) state.policyResources += sign;
  if (resource.policy.present && online) state.onlinePolicyResources += sign;
  const int kind = ResourceDeviceKind(resource.name);
  if (online && kind >= 0 && kind < 4) state.onlineResourcesOfKind[kind] += sign;
}

void CKeluBuddy::EraseResource(ResourceList::iterator it) {
  // Counts and map entry go before the list node, because both steps still read the record that
  // the last step destroys.
  CountResource(*it, -1);
  presenceState_->resourceByName.erase(it->name.str());
  presenceState_->resources.erase(it);
}

void CKeluBuddy::PutResource(const ResourceRecord& record) {
  PresenceState& state = Presence();
  auto found = state.resourceByName.find(record.name.str());
  if (found != state.resourceByName.end()) {
    // The old record's share must leave the totals before it is overwritten, as its former
    // presence and policy are lost after that.
    CountResource(*found->second, -1);
    *found->second = record;
    // Splicing moves the node to the end, the place of the one heard from last, without
    // invalidating iterators, so the map entry needs no update.
    state.resources.splice(state.resources.end(), state.resources, found->second);
  } else {
    state.resources.push_back(record);
    state.resourceByName.emplace(record.name.str(), std::prev(state.resources.end()));
  }
  // Counted before the trimming below, so that each erased record takes away a share that was
  // really added. A 65th name pushes out the front record, while the new one stands at the end;
  // replacing a known name leaves the size as it was.
  CountResource(record, +1);
  while (state.resources.size() > kMaxResourcesPerBuddy) EraseResource(state.resources.begin());
}

bool CKeluBuddy::DerivesDevicesFromResources() const {
  // Decides for IsOnMobileDevice and IsOnPad whether online resources or the stored flags answer.
  // The flags do not follow a resource going offline; they stay up until RemoveDeviceResource or
  // ClearResources lowers them.
  return policySource_ && policySource_->IsAccountPolicyLevelTwo();
}

int CKeluBuddy::IsOnMobileDevice() const {
  if (DerivesDevicesFromResources()) return HasOnlineResource(kResourcePhone) || HasOnlineResource(kResourceTablet);
  return onPhone_ || onTablet_;
}

int CKeluBuddy::IsOnPad() const {
  if (DerivesDevicesFromResources()) return HasOnlineResource(kResourceTablet);
  return onTablet_;
}

int CKeluBuddy::HasE2EPolicy() const { return presenceState_ && presenceState_->policyResources > 0; }

int CKeluBuddy::HasOnlineE2EPolicy() const { return presenceState_ && presenceState_->onlinePolicyResources > 0; }

int CKeluBuddy::MatchesKeyword(const Hux::CStringW& keyword) const {
  // An empty keyword matches every buddy. Folding happens per call here, so a walk over many
  // buddies should fold once and use the other overload.
  return keyword.IsEmpty() || MatchesKeyword(FoldedKeyword(keyword.view()));
}

int CKeluBuddy::MatchesKeyword(const FoldedKeyword& keyword) const {
  const auto& texts = profile_;
  return keyword.FoundIn(texts.Get(kProfileFirstName)) || keyword.FoundIn(texts.Get(kProfileLastName)) ||
         keyword.FoundIn(texts.Get(kProfileScreenName)) || keyword.FoundIn(texts.Get(kProfileEmail)) ||
         keyword.FoundIn(texts.Get(kProfilePhone));
}

// The names are lowered here but the words are not, so the caller must pass them in lower case. No
// words match everything and more than two match nothing; both cases leave the sort priority from
// an earlier search in place.
int CKeluBuddy::MatchesNameParts(const std::vector<Hux::CStringW>& words, int withPhone) {
  if (words.empty()) return 1;
  if (words.size() > 2) return 0;
  Hux::CStringW first = Lower(GetFirstName());
  Hux::CStringW last = Lower(GetLastName());
  if (words.size() == 1) {
    const Hux::CStringW& word = words[0];
    int pos = first.IsEmpty() ? -1 : first.Find(word);
    if (pos >= 0) {
      // Smaller numbers stand for closer matches. For first "anna" and last "smith", "an" gives 0
      // and "na", found at 2, gives 3; 1 is left free for a last name that begins with the word.
      sortPriority_ = pos == 0 ? 0 : pos + 1;
      return 1;
    }
    pos = last.IsEmpty() ? -1 : last.Find(word);
    if (pos >= 0) {
      // A later hit is placed as if the names were joined by a space: for "anna" and "smith", "sm"
      // gives 1 and "it", found at 2, gives 4 + 1 + 2 = 7. Without a first name, "it" gives 2.
      sortPriority_ = pos == 0 ? 1 : (first.IsEmpty() ? 0 : first.GetLength() + 1) + pos;
      return 1;
    }
    // A hit in the screen name or phone number still counts as a match, but with the default
    // priority 9999.
    sortPriority_ = 9999;
    return StartsWith(Lower(Kept(kProfileScreenName)), word) ||
           (withPhone && StartsWith(Lower(GetPhoneNumber()), word));
  }
  // The order of two words matters: the first may stand anywhere in the first name, the second
  // must begin the last name. "nn sm" finds "anna smith", "smith anna" does not.
  if (first.Find(words[0]) >= 0 && StartsWith(last, words[1])) {
    sortPriority_ = 0;
    return 1;
  }
  sortPriority_ = 9999;
  return 0;
}

void CKeluBuddy::SetAvatarUrl(const Hux::CStringW& url) {
  // Must be asked before the next line stores the URL, or the comparison would find the two equal.
  // An empty URL is stored but does not count as new, so the large avatar stays.
  const bool changed = IsNewAvatarUrl(url);
  profile_.Set(kProfileAvatarUrl, url.view());
  if (changed) TakeNewAvatarUrl(url);
}

bool CKeluBuddy::IsNewAvatarUrl(const Hux::CStringW& url) const {
  return !url.IsEmpty() && url.view() != profile_.Get(kProfileAvatarUrl);
}

void CKeluBuddy::TakeNewAvatarUrl(const Hux::CStringW& url) {
  RareState& rare = Rare();
  // The large picture's address is derived from the plain one: "p" becomes "p?type=large". LoadRow
  // may replace it afterwards with the row's own value.
  rare.largeAvatarUrl = url + u"?type=large";
  // Only a file inside the data folder is ever removed.
  if (!rare.localLargeAvatarPath.IsEmpty()) hux_fs_rmdirs(rare.localLargeAvatarPath.c_str());
  rare.localLargeAvatarPath.Empty();
}

int CKeluBuddy::ApplyVCard(const TenStringRecord& vcard, int* avatarChanged) {
  // SetAll replaces all seven kept texts, so a vCard without email, phone and names must not get
  // there, or it would wipe the profile. One that carries just a jid or an avatar URL therefore
  // copies nothing.
  bool present = !vcard.texts[kProfileEmail].IsEmpty() || !vcard.texts[kProfilePhone].IsEmpty() ||
                 !vcard.texts[kProfileFirstName].IsEmpty() || !vcard.texts[kProfileLastName].IsEmpty() ||
                 !vcard.texts[kProfileScreenName].IsEmpty();
  if (present) {
    // Compared before SetAll overwrites the kept URL. Without a usable vCard the flag is not
    // written at all, so the caller has to set it beforehand. Here an empty URL in place of a kept
    // one does count as a change.
    if (avatarChanged) *avatarChanged = vcard.texts[kProfileAvatarUrl].view() != profile_.Get(kProfileAvatarUrl);
    PackedTexts<kKeptProfileTexts>::Views texts;
    for (size_t place = 0; place < kKeptProfileTexts; ++place) texts[place] = vcard.texts[place].view();
    profile_.SetAll(texts);
    SetRareText(&RareState::profileText8, vcard.texts[kProfileText8]);
    SetRareText(&RareState::profileText9, vcard.texts[kProfileText9]);
  }
  // The time is stamped even when nothing was copied, so an empty answer also counts as a refresh.
  vcardTime_ = Hux::Time::Now();
  return 1;
}

// Row is BuddyRow (its texts are taken over) or const BuddyRow (they are copied).
template <typename Row>
void CKeluBuddy::LoadRow(Row& row, BlockArena* arena) {
  // For a const row the move yields a const rvalue, which assignment can only copy from; for a
  // plain row the text is really moved. One body thus serves both LoadFromRow overloads.
  auto take = [](auto& text) -> decltype(auto) { return std::move(text); };
  // An empty text makes no rare state.
  auto setRare = [this, &take](Hux::CStringW RareState::*field, auto& text) {
    if (!text.IsEmpty() || rare_) Rare().*field = take(text);
  };
  // Asked before SetAll stores the row's URL. On a fresh buddy the kept URL is empty, so any URL
  // in the row is new.
  const bool newAvatarUrl = IsNewAvatarUrl(row.avatar_url);
  PackedTexts<kKeptProfileTexts>::Views texts;
  // These are views into the row, so its profile texts must stay untouched until SetAll has run;
  // that is why they do not go through take.
  texts[kProfileJid] = row.jid.view();
  texts[kProfileEmail] = row.email.view();
  texts[kProfilePhone] = row.phone.view();
  texts[kProfileFirstName] = row.first_name.view();
  texts[kProfileLastName] = row.last_name.view();
  texts[kProfileScreenName] = row.screen_name.view();
  texts[kProfileAvatarUrl] = row.avatar_url.view();
  profile_.SetAll(texts, arena);
  setRare(&RareState::profileText8, row.profile_text8);
  setRare(&RareState::profileText9, row.profile_text9);
  setRare(&RareState::localAvatarPath, row.local_avatar_path);
  // Goes by the stored path alone without looking at the disk; HasLocalAvatar takes the mark back
  // once the file proves missing.
  if (!GetStoredAvatarPath().IsEmpty()) avatarPresent_ = 1;
  // The URL first: a changed URL forgets the large avatar, which the row then restores.
  if (newAvatarUrl) TakeNewAvatarUrl(row.avatar_url);
  if (!row.local_large_avatar_path.IsEmpty()) Rare().localLargeAvatarPath = take(row.local_large_avatar_path);
  // An empty large URL in the row is skipped, which leaves the one just derived from a new avatar
  // URL in force.
  if (!row.large_avatar_url.IsEmpty()) Rare().largeAvatarUrl = take(row.large_avatar_url);
  contactType_ = row.contact_type;
  presenceOverride_ = static_cast<int>(row.second_state);
  vcardTime_ = Hux::Time::FromTimeT(static_cast<time_t>(row.vcard_time));
  vcardState_ = row.vcard_state;
  // A set bit means mode 2; a clear bit leaves the mode as it is. SaveToRow writes the bit for
  // mode 2 alone, so other modes do not survive storing.
  if (row.mode_bits & 1) e2eMode_ = 2;
  setRare(&RareState::desktopClientId, row.desktop_client_id);
  setRare(&RareState::phoneClientId, row.phone_client_id);
  setRare(&RareState::tabletClientId, row.tablet_client_id);
  if (row.device_list_sync_time != 0 || rare_) Rare().deviceListSyncTime = row.device_list_sync_time;
  setRare(&RareState::deviceListVersion, row.device_list_version);
  setRare(&RareState::extraText1, row.extra_text1);
  SetStoredValue(row.stored_value);
  setRare(&RareState::extraText2, row.extra_text2);
  setRare(&RareState::extraText3, row.extra_text3);
  setRare(&RareState::extraText4, row.extra_text4);
}

void CKeluBuddy::LoadFromRow(const BuddyRow& row) { LoadRow(row, nullptr); }

void CKeluBuddy::LoadFromRow(BuddyRow&& row, BlockArena* arena) { LoadRow(row, arena); }

void CKeluBuddy::SaveToRow(BuddyRow& row) const {
  row.jid = GetJid();
  row.email = GetEmail();
  row.phone = GetPhoneNumber();
  row.first_name = GetFirstName();
  row.last_name = GetLastName();
  row.screen_name = GetScreenName();
  row.profile_text8 = RareText(&RareState::profileText8);
  row.profile_text9 = RareText(&RareState::profileText9);
  // Takes the stored path as it is, since the checking getter may empty it and cannot be called
  // from a const method.
  row.local_avatar_path = GetStoredAvatarPath();
  row.avatar_url = GetAvatarUrl();
  row.local_large_avatar_path = GetStoredLargeAvatarPath();
  row.large_avatar_url = GetLargeAvatarUrl();
  row.contact_type = contactType_;
  row.second_state = presenceOverride_;
  row.vcard_time = vcardTime_.is_null() ? 0 : static_cast<int64_t>(vcardTime_.ToTimeT());
  row.vcard_state = vcardState_;
  row.mode_bits = e2eMode_ == 2 ? 1u : 0u;
  row.desktop_client_id = GetDesktopClientId();
  row.phone_client_id = GetPhoneClientId();
  row.tablet_client_id = GetTabletClientId();
  row.device_list_sync_time = GetDeviceListSyncTime();
  row.device_list_version = RareText(&RareState::deviceListVersion);
  row.extra_text1 = RareText(&RareState::extraText1);
  row.stored_value = GetTime64();
  row.extra_text2 = RareText(&RareState::extraText2);
  row.extra_text3 = RareText(&RareState::extraText3);
  row.extra_text4 = RareText(&RareState::extraText4);
}

// Returns a pointer to member, so callers can compare through RareText without making the rare
// state and go through Rare only when they write.
Hux::CStringW CKeluBuddy::RareState::*CKeluBuddy::ClientIdOf(int kind) {
  switch (kind) {
    case kResourceDesktop:
      return &RareState::desktopClientId;
    case kResourcePhone:
      return &RareState::phoneClientId;
    case kResourceTablet:
      return &RareState::tabletClientId;
    default:
      return nullptr;
  }
}

BuddyChange CKeluBuddy::AddResource(int origin, const Hux::CStringW& name, const Hux::CStringW& statusText, int show,
                                    const Hux::CStringW& policyText) {
  ResourceRecord record;
  record.origin = origin;
  record.name = name;
  record.statusText = statusText;
  record.presence = XmppShowToPresence(show);
  record.policy.Parse(policyText);
  // Filed first, because IsOnPc below answers from totals that must already include this record.
  PutResource(record);

  int presenceChanged = 0;
  int policyChanged = 0;
  int kind = ResourceDeviceKind(name);
  if (kind == kResourceDesktop) {
    int combined = CombinePresence(presence_, record.presence);
    if (combined != presence_) {
      presence_ = combined;
      presenceChanged = 1;
    }
    Presence().statusText = statusText;
  } else if (kind == kResourcePhone || kind == kResourceTablet) {
    int& flag = kind == kResourcePhone ? onPhone_ : onTablet_;
    // The first word from a phone or tablet counts as a presence change, even when the combined
    // presence stays the same.
    if (!flag) presenceChanged = 1;
    flag = 1;
    int combined = CombinePresence(presence_, record.presence);
    // While a desktop is online it decides the presence, and a phone or tablet does not alter it.
    if (combined != presence_ && !IsOnPc()) {
      presence_ = combined;
      presenceChanged = 1;
    }
  }
  if (record.presence != kPresenceOffline && record.policy.present) {
    if (record.policy.mode != e2eMode_) {
      e2eMode_ = record.policy.mode;
      policyChanged = 1;
    }
    auto clientId = ClientIdOf(kind);
    if (clientId && RareText(clientId) != record.policy.clientId) {
      Rare().*clientId = record.policy.clientId;
      policyChanged = 1;
    }
  }
  // A policy change is reported as a presence change too, so the pair can be {0, 0}, {1, 0} or {1,
  // 1}, but not {0, 1}.
  if (policyChanged) presenceChanged = 1;
  return {presenceChanged, policyChanged};
}

BuddyChange CKeluBuddy::UpdateResourcePresence(const Hux::CStringW& name, const Hux::CStringW& statusText, int show,
                                               const Hux::CStringW& policyText) {
  // Both values are taken before anything is touched; FinishPolicyChange compares them with the
  // state at the end.
  const int anyPolicyBefore = HasE2EPolicy();
  const int modeBefore = e2eMode_;
  if (name.IsEmpty()) return {0, 0};
  int presenceChanged = 0;
  int policyChanged = 0;
  int kind = kResourceOther;
  PresenceState& state = Presence();
  auto known = state.resourceByName.find(name.str());
  const bool found = known != state.resourceByName.end();
  if (found) {
    // The edit is made on a copy. PutResource first subtracts the stored record, and editing that
    // one in place would subtract the new presence and policy instead of the old ones.
    ResourceRecord resource = *known->second;
    kind = ResourceDeviceKind(resource.name);
    resource.statusText = statusText;
    resource.presence = XmppShowToPresence(show);
    // Parsing starts from a fresh record so that nothing of the earlier policy is carried over.
    resource.policy = E2EPolicyRecord();
    resource.policy.Parse(policyText);
    PutResource(resource);
    if (TakeResourcePolicy(resource, modeBefore)) policyChanged = 1;
  }
  int nameKind = ResourceDeviceKind(name);
  // A phone or tablet not known by name that announces show 5 is not added; other unknown names go
  // to AddResource.
  if (found || (show == 5 && (nameKind == kResourcePhone || nameKind == kResourceTablet))) {
    // Without a resource of that name there is nothing to take the presence from.
    if (found) {
      int presence = PresenceOfResource(name);
      // A desktop's presence is taken as it comes. A phone or tablet gets through beside an online
      // desktop only with extended away or do not disturb; otherwise it needs the desktop to be
      // absent.
      bool apply = kind == kResourceDesktop ||
                   ((kind == kResourcePhone || kind == kResourceTablet) &&
                    (presence == kPresenceExtendedAway || presence == kPresenceDoNotDisturb || !IsOnPc()));
      if (apply) {
        if (presence != presence_) {
          presence_ = presence;
          presenceChanged = 1;
        }
        if (statusText != state.statusText) {
          state.statusText = statusText;
          presenceChanged = 1;
        }
      }
    }
  } else {
    BuddyChange added = AddResource(0, name, statusText, show, policyText);
    presenceChanged |= added.first;
    policyChanged |= added.second;
  }
  return FinishPolicyChange(presenceChanged, policyChanged, anyPolicyBefore, modeBefore);
}

bool CKeluBuddy::TakeResourcePolicy(const ResourceRecord& resource, int modeBefore) {
  if (resource.presence == kPresenceOffline || !resource.policy.present) return false;
  // A mode change is not part of the return value; FinishPolicyChange finds it by comparing with
  // modeBefore. It is taken before the client id check, since a kind without a client id may still
  // set the mode.
  if (resource.policy.mode != modeBefore) e2eMode_ = resource.policy.mode;
  auto clientId = ClientIdOf(ResourceDeviceKind(resource.name));
  if (!clientId || RareText(clientId) == resource.policy.clientId) return false;
  Rare().*clientId = resource.policy.clientId;
  return true;
}

BuddyChange CKeluBuddy::FinishPolicyChange(int presenceChanged, int policyChanged, int anyPolicyBefore,
                                           int modeBefore) const {
  // The first policy to appear or the last to vanish counts as a presence change. The policy test
  // has to come before the final step, which copies its result: mode 0 becoming 2 with nothing
  // else gives {1, 1}.
  if (!presenceChanged && HasE2EPolicy() != anyPolicyBefore) presenceChanged = 1;
  if (!policyChanged && e2eMode_ != modeBefore) policyChanged = 1;
  if (policyChanged) presenceChanged = 1;
  return {presenceChanged, policyChanged};
}

BuddyChange CKeluBuddy::ApplyPolicyText(const Hux::CStringW& policyText) {
  const int anyPolicyBefore = HasE2EPolicy();
  const int modeBefore = e2eMode_;
  E2EPolicyRecord policy;
  policy.Parse(policyText);
  int policyChanged = 0;
  if (!presenceState_) return FinishPolicyChange(0, policyChanged, anyPolicyBefore, modeBefore);
  for (ResourceRecord& resource : presenceState_->resources) {
    // Each record is changed in place between a subtraction and an addition. PutResource would not
    // do here, as it moves records to the end of the list being walked.
    CountResource(resource, -1);
    resource.policy = policy;
    CountResource(resource, +1);
    if (TakeResourcePolicy(resource, modeBefore)) policyChanged = 1;
  }
  return FinishPolicyChange(0, policyChanged, anyPolicyBefore, modeBefore);
}

int CKeluBuddy::PresenceOfResource(const Hux::CStringW& name) const {
  const ResourceRecord* resource = FindResource(name);
  // An unknown name reads as offline, the same value the known presence is combined with.
  return resource ? CombinePresence(kPresenceOffline, resource->presence) : kPresenceOffline;
}

int CKeluBuddy::RemoveDeviceResource(const Hux::CStringW& name) {
  int kind = ResourceDeviceKind(name);
  int cleared = 0;
  // SetOnMobile and SetOnPad raise a flag without any resource, so there may be nothing to erase;
  // the flag is lowered all the same.
  auto removeFirstOf = [this](int wanted) {
    if (!presenceState_) return;
    ResourceList& resources = presenceState_->resources;
    auto it = std::find_if(resources.begin(), resources.end(),
                           [wanted](const ResourceRecord& r) { return ResourceDeviceKind(r.name) == wanted; });
    if (it != resources.end()) EraseResource(it);
  };
  if (kind == kResourcePhone && onPhone_) {
    removeFirstOf(kResourcePhone);
    onPhone_ = 0;
    cleared = 1;
  } else if (kind == kResourceTablet && onTablet_) {
    removeFirstOf(kResourceTablet);
    onTablet_ = 0;
    cleared = 1;
  }
  // Checked after the removal and the flag change, so it sees what is left. Any remaining desktop,
  // phone or tablet keeps the presence as it was.
  if (!IsOnPc() && !IsOnMobileDevice()) presence_ = kPresenceOffline;
  return cleared;
}

void CKeluBuddy::ClearResources() {
  // The status text outlives the resources; without one the state goes whole.
  if (presenceState_ && presenceState_->statusText.IsEmpty()) {
    presenceState_.reset();
  } else if (presenceState_) {
    // The text is moved out because the assignment replaces the whole state. List, map and totals
    // are reset together, so no map entry is left pointing at a dropped record. The policy mode
    // and client ids stay.
    Hux::CStringW statusText = std::move(presenceState_->statusText);
    *presenceState_ = PresenceState();
    presenceState_->statusText = std::move(statusText);
  }
  presence_ = kPresenceOffline;
  onPhone_ = 0;
  onTablet_ = 0;
}

// Compares whole entries of two lists separated by semicolons: "a;b" and "c;b" share one, "ab" and
// "a;b" do not. An empty list on either side shares nothing.
bool CKeluBuddy::SharesListEntry(const Hux::CStringW& text) const {
  const Hux::CStringW& own = RareText(&RareState::profileText9);
  if (text.IsEmpty() || own.IsEmpty()) return false;
  std::vector<Hux::CStringW> mine = SplitNonEmpty(own, u';', true);
  for (const auto& entry : SplitNonEmpty(text, u';', true))
    if (std::find(mine.begin(), mine.end(), entry) != mine.end()) return true;
  return false;
}

}  // namespace ns_kelu_messager

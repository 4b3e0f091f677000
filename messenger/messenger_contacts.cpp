/*
 * Links the contact cache and the search holders to the chat server, the store and the host's web
 * service. Requests go out with a request id, and the answers are handed back under that id to the
 * cache or holder that can match it. Interaction counts take another path: they gather in
 * pendingBatch_ and reach the store in one transaction when the batch is due, or at once when
 * there is no batch. During the drain's commit a due batch is only marked, and the commit writes
 * it. The remaining methods pass list and search queries to the store and copy the results into
 * the caller's list.
 */
#include <algorithm>
#include <iterator>

#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger/pending_batch.h"
#include "messenger_files/file_paths.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messager_util.h"
#include "messenger_store/messenger_buddy_group.h"

// The contact cache's helper, the search utility of the two search-result holders, the vCard refreshes that go
// through the cache, and the answers of the chat server and the group-chat manager for them.

namespace ns_kelu_messager {

namespace {

// Both codes are nonzero because the request methods below use 0 for a request that went out.
constexpr int32_t kNotSignedIn = 4;
constexpr int32_t kNoSuchGroup = 3;

// Closes the store's transaction when it opened one.
class DataTransaction {
 public:
  explicit DataTransaction(CKeluMessengerData& data) : data_(data), token_(data.BeginTransaction()) {}
  ~DataTransaction() {
    if (token_) data_.EndTransaction();
  }
  // A copy would end the same transaction a second time.
  DataTransaction(const DataTransaction&) = delete;
  DataTransaction& operator=(const DataTransaction&) = delete;

 private:
  CKeluMessengerData& data_;
  // Zero when BeginTransaction opened nothing; the destructor then leaves the store's transaction
  // state alone.
  int token_;
};

}  // namespace

void CKeluMessenger::ReloadContactCache() {
  // The weights are read from the file again: counts still waiting must be there first, or they go back.
  WriteContactBatch();
  // The cache is emptied first, so a part that fails to load stays empty instead of keeping old
  // entries.
  contactCache_.Clear();
  std::vector<Hux::CStringW> jids;
  int32_t version = -1;
  if (data_.LoadContactSet(jids, version)) contactCache_.SetContactSet(jids, version);
  std::map<Hux::CStringW, ContactWeightRecord> weights;
  if (data_.LoadContactWeights(weights)) contactCache_.LoadWeights(weights);
}

// ---- IMSGContactCacheHelper

int32_t CKeluMessenger::IsOutsideContactGroups(const Hux::CStringW& jid) {
  // An empty JID and the user's own are answered with 0, as if they were in a group, so neither is
  // taken for an outside contact.
  if (jid.IsEmpty() || jid == GetMyJID()) return 0;
  return IsBuddyInAnyGroup(jid, 0, 0) ? 0 : 1;
}

// Writes the query as its kind, a colon and the JIDs separated by commas: kind 2 with a and b
// gives "2:a,b", and with no JIDs "2:".
Hux::CStringW CKeluMessenger::ContactQueryText(const ContactListQuery& query) {
  Hux::CStringW text = Hux::FromUtf8(std::to_string(query.kind).c_str());
  text += u":";
  for (size_t i = 0; i < query.jids.size(); ++i) {
    if (i) text += u",";
    text += query.jids[i];
  }
  return text;
}

// When signed out, requestId is left untouched and there will be no answer to wait for.
int32_t CKeluMessenger::RequestContactVCards(const ContactListQuery& query, Hux::CStringW& requestId) {
  if (!xmpp_.IsLoggedIn()) return kNotSignedIn;
  return xmpp_.QueryContactList(ContactQueryText(query), &requestId);
}

int32_t CKeluMessenger::RequestContactVCards2(const std::vector<Hux::CStringW>& jids, Hux::CStringW& requestId) {
  if (!xmpp_.IsLoggedIn()) return kNotSignedIn;
  return xmpp_.RequestContactDetails(jids, &requestId);
}

// Fills three fields of the record and leaves the others as they came. Returns 0 only for an empty
// JID; a missing group just counts as not containing the contact.
int32_t CKeluMessenger::GetContactRelation(const Hux::CStringW& jid, ContactWeightRecord& record) {
  if (jid.IsEmpty()) return 0;
  CMessengerBuddyGroup* friends = data_.FindBuddyGroup(kFriendsGroupKey, {});
  CMessengerBuddyGroup* favorites = data_.FindBuddyGroup(kFavoritesGroupKey, {});
  record.fields[kWeightInContactGroup] =
      (friends && friends->HasMember(jid)) || (favorites && favorites->HasMember(jid)) ? 1 : 0;
  record.fields[kWeightInDirectoryGroup] = data_.IsInDirectoryGroup(jid) ? 1 : 0;
  const Hux::CStringW me = GetMyJID();
  // A group counts only while the user is a member too, so groups still stored after leaving add
  // nothing. The field is incremented, not set: a record that arrives with 0 and a contact sharing
  // three groups leaves with 3, so the caller must supply the starting value.
  for (int i = 0; i < data_.GetGroupCount(); ++i) {
    const CKeluGroup* group = data_.GetGroupAt(i);
    if (group && group->HasMember(jid) && group->HasMember(me)) ++record.fields[kWeightSharedGroups];
  }
  return 1;
}

// A failed write is only logged; the caller gets no result.
void CKeluMessenger::SaveContactSetChange(const ContactSetChange& change) {
  if (!data_.SaveContactSetChange(change))
    Hux::LogWarning("messenger", "A change of the followed contacts was not stored");
}

// Writes at once when the caller did not ask to defer or when there is no batch. Otherwise the
// record waits in the batch, and the store lags behind until it is written.
void CKeluMessenger::SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew,
                                       int32_t deferred) {
  if (!deferred || !pendingBatch_) {
    data_.SaveContactRecord(jid, record, isNew);
    return;
  }
  pendingBatch_->Add(jid, record, isNew);
  AfterDeferredSave();
}

// Has no deferred switch: counts wait whenever a batch exists. The batch also gets the address of
// the entry's slot, which SaveContactRecord does not pass.
void CKeluMessenger::SaveCountedContact(const Hux::CStringW& jid, ContactWeight& entry, int32_t isNew) {
  if (!pendingBatch_) {
    data_.SaveContactRecord(jid, entry.record, isNew);
    return;
  }
  pendingBatch_->Add(jid, entry.record, isNew, &entry.slot);
  AfterDeferredSave();
}

// Runs after each addition to the batch, so a busy run of messages writes the batch by itself as
// soon as it is due.
void CKeluMessenger::AfterDeferredSave() {
  // Due inside the drain's commit, the batch stays due until that commit writes it: no clock is read for it.
  if (contactBatchDue_ && InDrainCommit()) return;
  FlushContactBatch(Hux::Time::Now());
}

// Does nothing until the batch says it is due at the given time. Code that needs the counts stored
// regardless of that calls WriteContactBatch, as ReloadContactCache does.
void CKeluMessenger::FlushContactBatch(const Hux::Time& now) {
  if (!pendingBatch_ || !pendingBatch_->IsDue(now)) return;
  // Inside a commit opened here (the drain's) a due batch goes in just before that commit: a contact counted by
  // many of the drain's messages gets one row write, not one per hundred saves.
  if (InDrainCommit()) {
    contactBatchDue_ = true;
    return;
  }
  WriteContactBatch();
}

void CKeluMessenger::WriteContactBatch() {
  // Cleared before the empty check, so the mark never outlives a call, even one that finds nothing
  // to write.
  contactBatchDue_ = false;
  if (!pendingBatch_ || pendingBatch_->Size() == 0) return;
  {
    // The inner scope closes the transaction before the batch is started over below.
    DataTransaction transaction(data_);
    // The store returns how many records it could not write, and the loop logs one line for each.
    // With 3 unstored it logs three times.
    for (size_t unstored = data_.SaveContactRecords(pendingBatch_->Sorted()); unstored > 0; --unstored)
      Hux::LogWarning("messenger", "A contact's interaction counts were not stored");
  }
  // Runs whatever the store refused, so a record that failed is logged and not tried again from
  // here.
  pendingBatch_->Init();
}

// ---- vCard refreshes and their answers

int CKeluMessenger::RefreshBuddyVCards(const TextList& jids, int force) {
  // Held across both ways below, so the store work the cache does for many contacts shares one
  // transaction.
  DataTransaction transaction(data_);
  // A forced refresh hands the cache all the JIDs and makes no entry in vcardRequests_. The other
  // way asks only for contacts the cache lacks and remembers which those were.
  if (force) return contactCache_.RefreshContacts(jids);
  std::vector<Hux::CStringW> asked;
  Hux::CStringW requestId;
  const int32_t result = contactCache_.RequestUncachedContacts(jids, asked, requestId);
  // Nothing asked means no request id: no entry for an answer that never comes.
  if (result == 0 && !requestId.IsEmpty()) {
    vcardRequests_[requestId] = std::set<Hux::CStringW>(asked.begin(), asked.end());
  }
  return result;
}

// Takes the same path as a list of contacts, with the group's members as the list. An unknown
// group returns before anything is asked.
int CKeluMessenger::RefreshGroupMemberVCards(const Hux::CStringW& groupId, int force) {
  CKeluGroup* group = data_.FindGroupAdapter(groupId);
  if (!group) return kNoSuchGroup;
  return RefreshBuddyVCards(group->GetMemberList(), force);
}

int32_t CKeluMessenger::OnVCardsReceived(const Hux::CStringW& requestId,
                                         const std::vector<qvx_xmpp::VCardParam>& vcards) {
  // Erasing an id that was never entered does nothing, so answers to forced refreshes pass through
  // here as well.
  vcardRequests_.erase(requestId);
  std::vector<Hux::CStringW> jids;
  jids.reserve(vcards.size());
  // Each card reaches its buddy, so a vCard the store asked for is answered and not asked again at the next login.
  TenStringRecord profile;
  for (const qvx_xmpp::VCardParam& vcard : vcards) {
    jids.push_back(vcard.texts[kProfileJid]);
    // The card's texts must use the same positions as the profile's and be no longer than them,
    // since the copy checks no bounds. The one profile object is overwritten by each card in turn.
    std::copy(std::begin(vcard.texts), std::end(vcard.texts), std::begin(profile.texts));
    data_.ApplyBuddyProfile(0, profile);
  }
  // The cache learns which contacts were really answered, after their profiles have been applied
  // to the store.
  return contactCache_.OnQueryResult(requestId, 0, jids);
}

// An answer the history-sync helper does not hold is the contact cache's.
int32_t CKeluMessenger::OnHistorySyncResult(const Hux::CStringW& requestId, int32_t code) {
  if (CKeluMessageHistorySyncHelper* helper = historySyncHolder_.Get()) {
    if (helper->OnHistoryResult(requestId, code, {})) return 1;
  }
  // This kind of answer carries no cards, so the cache gets the code with an empty list.
  return contactCache_.OnQueryResult(requestId, code, {});
}

// ---- IMessengerSearchUtil

int32_t CKeluMessenger::IsSearchPictureMissing(const Hux::CStringW&, Hux::CStringW&) { return 1; }

// Returns 0 without asking the host when there is no host, no URL or no usable path. Unlike
// StartAvatarDownload it keeps no record of running downloads; the caller holds the request id.
int32_t CKeluMessenger::DownloadSearchPicture(const Hux::CStringW& avatarUrl, const Hux::CStringW& jid,
                                              Hux::CStringW& requestId) {
  if (!host_ || avatarUrl.IsEmpty()) return 0;
  // The JID becomes a file name only as one safe component of the avatar folder.
  const Hux::CStringW path = MakeFilePathInFolder(data_.GetUserDataPath(u"avatars", 1), jid);
  if (path.IsEmpty()) return 0;
  return host_->DownloadFile(avatarUrl, path, 0, requestId);
}

int32_t CKeluMessenger::GetLoginType() { return data_.Account().account_type; }

int32_t CKeluMessenger::SearchPublicRooms(int32_t pageSize, const std::string& filter, const std::string& cursor,
                                          Hux::CStringW& requestId) {
  // The cursor is the start position as decimal text. An empty, unreadable or negative one starts
  // from the first room instead of failing the search.
  int32_t start = 0;
  if (!cursor.empty() && (!Hux::StringToInt(cursor, &start) || start < 0)) start = 0;
  return xmpp_.SearchDirectory(Hux::FromUtf8(filter.c_str()), start, pageSize, &requestId);
}

int32_t CKeluMessenger::JoinPublicRoom(const Hux::CStringW& roomJid) {
  if (roomJid.IsEmpty()) return 0;
  return muc_.CheckRoom(roomJid) ? 1 : 0;
}

int32_t CKeluMessenger::OnPublicRoomSearchResult(int32_t code, int32_t nextStart,
                                                 const std::vector<qvx_xmpp::RoomItemParam>& rooms,
                                                 const Hux::CStringW& requestId) {
  // Turns the next position into the cursor SearchPublicRooms reads back: 50 becomes "50", and 0
  // or less becomes an empty cursor.
  const std::string cursor = nextStart > 0 ? std::to_string(nextStart) : std::string();
  return roomSearch_.OnSearchAnswer(requestId, code, rooms, cursor);
}

// Matched by the room's JID, since JoinPublicRoom hands out no request id.
void CKeluMessenger::OnPublicRoomsResult(const Hux::CStringW& roomJid, int32_t code) {
  roomSearch_.OnJoinRoomResult(roomJid, code);
}

namespace {
// Callers run the query in the argument list of this call. That works because jids is taken by
// reference: the query has filled the set before this body reads it, whereas a by-value parameter
// could be copied too early. The list is replaced even when the result is 0, and comes out sorted
// and without duplicates.
int FillList(const std::set<Hux::CStringW>& jids, int result, TextList* out) {
  out->assign(jids.begin(), jids.end());
  return result;
}
}  // namespace

int CKeluMessenger::QueryBuddiesOfStore(const Hux::CStringW& text, TextList* out, const Hux::CStringW& groupId) {
  if (!out) return 0;
  std::set<Hux::CStringW> jids;
  return FillList(jids, data_.QueryGroupMemberJidsByKeyword(text, jids, groupId), out);
}

// Word-by-word matching, at most maxCount members; on a room system a word may also match the phone number.
int CKeluMessenger::QueryBuddiesOfStoreEx(const Hux::CStringW& text, TextList* out, const Hux::CStringW& groupId,
                                          int maxCount) {
  if (!out) return 0;
  std::set<Hux::CStringW> jids;
  return FillList(jids, data_.QueryGroupMemberJids(text, jids, groupId, maxCount, roomSystemFlag_ ? 1 : 0), out);
}

// Gives exactly the results of QueryBuddiesOfStoreEx, so a change there changes both.
int CKeluMessenger::QueryBuddiesOfStoreEx2(const Hux::CStringW& text, TextList* out, const Hux::CStringW& groupId,
                                           int maxCount) {
  return QueryBuddiesOfStoreEx(text, out, groupId, maxCount);
}

int CKeluMessenger::QueryAllBuddiesOfStore(TextList* out) {
  if (!out) return 0;
  std::set<Hux::CStringW> jids;
  return FillList(jids, data_.QueryAllDirectoryMemberJids(jids), out);
}

int CKeluMessenger::CollectBuddiesOfList(TextList* out) { return out ? data_.CollectOnlineBuddies(*out) : 0; }

int CKeluMessenger::GetBuddiesOfList(const Hux::CStringW& key, TextList* out) {
  if (!out) return 0;
  // Emptied before the key is looked at, so an empty or unknown key leaves no old members in the
  // caller's list.
  out->clear();
  const CMessengerBuddyGroup* group = key.IsEmpty() ? nullptr : data_.FindBuddyGroup(key, {});
  if (!group) return 0;
  *out = group->GetMembers();
  return 1;
}

// Despite its name this sorts the group's members in the store. The local moved gives the store a
// place to report a change even when the caller passes no pointer.
int CKeluMessenger::QueryGroupsOfBuddy(const Hux::CStringW& groupId, int* changed) {
  int moved = 0;
  const int result = data_.SortBuddyGroupMembers(groupId, &moved);
  if (changed) *changed = moved;
  return result;
}

// The result is 0 in every case; only changed tells whether the sorting moved anything.
int CKeluMessenger::QueryAllGroupsOfBuddies(int* changed) {
  int moved = 0;
  data_.SortAllBuddyGroupMembers(&moved);
  if (changed) *changed = moved;
  return 0;
}

// Tests the directory groups, the same check that sets kWeightInDirectoryGroup, and not Friends or
// Favorites.
int CKeluMessenger::IsBuddyInContactGroups(const Hux::CStringW& jid) {
  return !jid.IsEmpty() && data_.IsInDirectoryGroup(jid) ? 1 : 0;
}

int CKeluMessenger::SearchSessionsByText(const Hux::CStringW& text, TextList* out) {
  return out ? data_.SearchSessions(text, *out) : 0;
}

// Group sessions by their name.
int CKeluMessenger::SearchSessionsByText2(const Hux::CStringW& text, TextList* out) {
  return out ? data_.SearchGroupSessions(text, *out) : 0;
}

// ---- contact search through the host's web service

int CKeluMessenger::SearchViaHost(const Hux::CStringW& key, bool byKey) {
  // The search is entered in searchData_ only after the host accepted it, because the request id
  // that OnDirectorySearchResult matches comes from that call. byKey chooses which kind of search
  // is entered.
  if (!host_) return 0;
  Hux::CStringW first;
  Hux::CStringW requestId;
  const int result = host_->CallWebServiceOp52(key, first, requestId);
  if (result && byKey) searchData_.StartKeySearch(key, requestId);
  if (result && !byKey) searchData_.StartTextSearch(key, requestId);
  return result;
}

int CKeluMessenger::SearchBuddyViaHost(const Hux::CStringW& key) { return SearchViaHost(key, true); }
int CKeluMessenger::SearchBuddyViaHost2(const Hux::CStringW&, const Hux::CStringW& key) {
  const int result = SearchViaHost(key, false);
  // Sent as soon as the host has taken the request; the matches themselves arrive later through
  // OnDirectorySearchResult.
  if (result && ui_) ui_->OnBuddySearchDone(key);
  return result;
}

void CKeluMessenger::OnDirectorySearchResult(const Hux::CStringW& requestId, int total,
                                             const std::vector<TenStringRecord>& profiles) {
  // The answer is given to searchData_ before the UI is tested, so the found contacts are kept for
  // GetOrAddBuddy even when no UI is attached. An answer the holder does not accept is not
  // reported.
  if (!searchData_.OnSearchAnswer(requestId, total, profiles) || !ui_) return;
  int isKey = 0;
  const Hux::CStringW text = searchData_.GetSearchText(&isKey);
  if (isKey) {
    ui_->OnSearchResultA(text, total);
  } else {
    ui_->OnSearchResultB(text, total);
  }
}

}  // namespace ns_kelu_messager

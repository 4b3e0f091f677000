// Per-account lists kept only in the database and in memory: two jid lists, the chat groups' flag words
// and refresh times; and the session row and read-state writes of the chat-session sink.

#include <algorithm>

#include "kelu_data/messenger_db.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {

// The age must exceed this: 144 hours still counts as fresh, 145 is stale.
constexpr int64_t kGroupInfoMaxAgeHours = 144;

// Reads the table again even when the list is already loaded, so callers content with the copy in
// memory test list.loaded first. A failed read leaves the list empty and unloaded, and the next
// look-up tries again.
int EnsureLoaded(IMessengerDB* db, JidList& list) {
  if (!db) return 0;
  list.jids.clear();
  list.loaded = list.second ? db->LoadJidListB(list.jids) : db->LoadJidListA(list.jids);
  if (!list.loaded) list.jids.clear();
  return list.loaded;
}

// The list is loaded before the edit because a later load would clear it and lose the change.
// Memory changes first and stays changed if the database write fails; the result is the
// database's.
int SetMember(IMessengerDB* db, JidList& list, const Hux::CStringW& jid, int add) {
  if (!list.loaded && !EnsureLoaded(db, list)) return 0;
  auto it = std::find(list.jids.begin(), list.jids.end(), jid);
  if (add && it == list.jids.end()) list.jids.push_back(jid);
  if (!add && it != list.jids.end()) list.jids.erase(it);
  if (!db) return 0;
  return list.second ? db->SetJidListBMember(jid, add) : db->SetJidListAMember(jid, add);
}

int Clear(IMessengerDB* db, JidList& list) {
  list.jids.clear();
  // An emptied list is fully known, so the next look-up need not read the table.
  list.loaded = 1;
  if (!db) return 0;
  return list.second ? db->ClearJidListB() : db->ClearJidListA();
}

// A list that cannot be loaded is empty here and gives 0, just as for a jid that is not in it.
// Copy tells the two cases apart by its result.
int Holds(IMessengerDB* db, JidList& list, const Hux::CStringW& jid) {
  if (!list.loaded) EnsureLoaded(db, list);
  return std::find(list.jids.begin(), list.jids.end(), jid) != list.jids.end();
}

int Copy(IMessengerDB* db, JidList& list, std::vector<Hux::CStringW>& out) {
  if (!list.loaded && !EnsureLoaded(db, list)) return 0;
  out = list.jids;
  return 1;
}

}  // namespace

int CKeluMessengerData::EnsureJidListALoaded() { return EnsureLoaded(db_, jidListA_); }
int CKeluMessengerData::EnsureJidListBLoaded() { return EnsureLoaded(db_, jidListB_); }
int CKeluMessengerData::IsInJidListA(const Hux::CStringW& jid) { return Holds(db_, jidListA_, jid); }
int CKeluMessengerData::IsInJidListB(const Hux::CStringW& jid) { return Holds(db_, jidListB_, jid); }
int CKeluMessengerData::GetJidListA(std::vector<Hux::CStringW>& out) { return Copy(db_, jidListA_, out); }
int CKeluMessengerData::GetJidListB(std::vector<Hux::CStringW>& out) { return Copy(db_, jidListB_, out); }
int CKeluMessengerData::SetJidListAMember(const Hux::CStringW& jid, int add) {
  return SetMember(db_, jidListA_, jid, add);
}
int CKeluMessengerData::SetJidListBMember(const Hux::CStringW& jid, int add) {
  return SetMember(db_, jidListB_, jid, add);
}
int CKeluMessengerData::ClearJidListA() { return Clear(db_, jidListA_); }
int CKeluMessengerData::ClearJidListB() { return Clear(db_, jidListB_); }

int CKeluMessengerData::EnsureGroupJidListLoaded() {
  if (!db_) return 0;
  groupFlags_.clear();
  groupFlagsLoaded_ = db_->LoadGroupJidList(groupFlags_);
  if (!groupFlagsLoaded_) groupFlags_.clear();
  return groupFlagsLoaded_;
}

// Bit 0 of the flag word is the answer: 7 gives 1 and 6 gives 0. After a failed load the map is
// empty, so a non-empty jid gives 1.
int CKeluMessengerData::IsInGroupJidList(const Hux::CStringW& groupJid) {
  if (groupJid.IsEmpty()) return 0;
  if (!groupFlagsLoaded_) EnsureGroupJidListLoaded();
  auto it = groupFlags_.find(groupJid);
  // A group never set counts as set.
  return it == groupFlags_.end() ? 1 : static_cast<int>(it->second & 1u);
}

int CKeluMessengerData::SetGroupJidListMember(const Hux::CStringW& groupJid, int on) {
  if (!db_ || groupJid.IsEmpty()) return 0;
  if (!groupFlagsLoaded_) EnsureGroupJidListLoaded();
  // A group switched off keeps an entry of 0, since a missing one reads as set. In an existing
  // word only bit 0 changes: 6 switched on becomes 7, and 7 switched off becomes 6.
  auto [it, added] = groupFlags_.try_emplace(groupJid, on ? 1u : 0u);
  if (!added) it->second = on ? (it->second | 1u) : (it->second & ~1u);
  return db_->SetGroupJidListMember(groupJid, on);
}

// Input that cannot be judged gives 0 and so asks for no refresh. The time in memory wins over the
// stored one; a time read from the database is not kept in memory here.
int CKeluMessengerData::IsGroupInfoStale(const Hux::CStringW& groupJid, Hux::Time now) {
  if (groupJid.IsEmpty() || now.is_null() || !db_) return 0;
  Hux::Time refreshed;
  auto cached = groupRefreshTimes_.find(groupJid);
  if (cached != groupRefreshTimes_.end()) {
    refreshed = cached->second;
  } else if (!db_->LoadGroupRefreshTime(groupJid, refreshed)) {
    return 1;
  }
  if (refreshed.is_null()) return 1;
  return (now - refreshed).InHours() > kGroupInfoMaxAgeHours ? 1 : 0;
}

int CKeluMessengerData::SetGroupRefreshTime(const Hux::CStringW& groupJid, Hux::Time time) {
  if (groupJid.IsEmpty() || time.is_null() || !db_) return 0;
  groupRefreshTimes_[groupJid] = time;
  return db_->SaveGroupRefreshTime(groupJid, time);
}

// Both copies must go: with just the map entry erased, IsGroupInfoStale would find the stored time
// and could still call the group fresh.
int CKeluMessengerData::ClearGroupRefreshTime(const Hux::CStringW& groupJid) {
  if (groupJid.IsEmpty() || !db_) return 0;
  groupRefreshTimes_.erase(groupJid);
  return db_->ClearGroupRefreshTime(groupJid);
}

void CKeluMessengerData::MarkGroupVersionChecked(const Hux::CStringW& text) {
  if (db_ && !text.IsEmpty()) db_->MarkGroupVersionChecked(text);
}

int CKeluMessengerData::SaveSessionRow(CKeluChatSession* session, int clearUnread) {
  if (!session || !db_) return 0;
  SaveSessionRow(session);
  if (clearUnread) {
    // Inside a batch the row above is merely queued. Written after the clear, it would put the
    // session's own unread count back.
    WriteDueSessionRows();
    db_->ClearSessionUnread(session->GetSessionId());
  }
  return 1;
}

void CKeluMessengerData::SaveSessionReadState(CKeluChatSession* session, uint32_t markerLow, uint32_t markerHigh,
                                              int32_t* unreadCount) {
  if (!session || !db_) return;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 2 give 4294967298.
  int64_t marker = static_cast<int64_t>((static_cast<uint64_t>(markerHigh) << 32) | markerLow);
  // Queued rows carry a read marker and an unread count, so they go out first and cannot overwrite
  // the new read state later.
  WriteDueSessionRows();
  db_->SetSessionsReadUpTo(session->GetSessionId(), marker, 1, unreadCount);
}

int CKeluMessengerData::IsSessionHidden(const Hux::CStringW& id) const { return hiddenSessions_.count(id) != 0; }

int CKeluMessengerData::UnhideSession(const Hux::CStringW& id) {
  if (hiddenSessions_.erase(id) == 0 || !db_) return 0;
  return db_->RemoveHiddenSession(id);
}

// Forgets what is in memory and leaves the database alone. With the loaded flags back at 0, the
// next look-up reads the tables again.
void CKeluMessengerData::ResetAccountExtras() {
  sync_ = SyncStates();
  addedMarks_.clear();
  removedMarks_.clear();
  jidListA_ = JidList();
  // The last value sets list.second again; without it list B would work on list A's table.
  jidListB_ = JidList{{}, 0, true};
  groupFlags_.clear();
  groupFlagsLoaded_ = 0;
  groupRefreshTimes_.clear();
}

}  // namespace ns_kelu_messager

// Buddies: look-ups, add and update, profile replies, and moving a buddy to a new jid.

#include <algorithm>
#include <limits>

#include "hux/log.h"
#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

// Keeps the in-memory buddies and their database rows in step while buddies are found, added,
// updated or given a new jid. Incoming contact data passes through ResolveBuddy, which may first
// move a buddy from a jid built out of its user id to the jid just given, and then goes to
// AddBuddy or UpdateBuddy. Changes are made to the shared vcards_ store first and then written
// through SaveBuddy, which does nothing when there is no database. A move also touches sessions,
// groups, loaded messages and hidden sessions in memory before the stored rows are rewritten and
// the sink is told.
const Hux::CStringW& CKeluMessengerData::MyJidRef() {
  // The application answers when it is wired; until then the account's own jid stands in.
  const Hux::CStringW& jid = vcards_.Myself().JidRef();
  return jid.IsEmpty() ? account_.jid : jid;
}

IKeluBuddyExt* CKeluMessengerData::GetBuddy(const Hux::CStringW& jid, int excludeMe) {
  // The own account is answered before the buddy store is asked, so with excludeMe set the own jid
  // gives null even if the store holds a buddy under it.
  if (!jid.IsEmpty() && jid == MyJidRef()) return excludeMe ? nullptr : &vcards_.Myself();
  return vcards_.FindBuddy(jid);
}

IKeluBuddyExt* CKeluMessengerData::FindBuddyByEmail(const Hux::CStringW& email) {
  // Without this check an empty search would match the first buddy that has no email.
  if (email.IsEmpty()) return nullptr;
  // This is a linear scan with an exact comparison, and the first match wins.
  for (CKeluBuddy* buddy : vcards_.BuddiesByJid())
    if (buddy->ProfileView(kProfileEmail) == email.view()) return buddy;
  return nullptr;
}

IKeluBuddyExt* CKeluMessengerData::FindBuddyByPhone(const Hux::CStringW& phone) {
  return vcards_.FindBuddyByPhone(phone);
}

// The result is 0 only when there is no database or no buddy. It is 1 even when the jid is not in
// the store and nothing was set, so it does not prove that the version was kept.
int CKeluMessengerData::SetBuddyDeviceListVersion(IKeluBuddyExt* buddy, const Hux::CStringW& version, int save) {
  if (!db_ || !buddy) return 0;
  int64_t now = static_cast<int64_t>(Hux::Time::Now().ToTimeT());
  // The own account is recognised by object or by jid, because a caller may pass another object
  // that carries the same jid.
  if (buddy == &vcards_.Myself() || buddy->GetJid() == GetMyJid()) {
    vcards_.Myself().SetDeviceListVersion(version, now);
    if (save) SaveMyDeviceListVersion(version, now);
    return 1;
  }
  // The version goes to the buddy held in the store under this jid, which need not be the object
  // passed in.
  CKeluBuddy* stored = vcards_.FindBuddy(buddy->GetJid());
  if (!stored) return 1;
  stored->SetDeviceListVersion(version, now);
  if (save) SaveBuddy(stored);
  return 1;
}

void CKeluMessengerData::FindBuddiesByScreenName(const Hux::CStringW& name, std::vector<Hux::CStringW>& out) const {
  vcards_.CollectJidsByScreenName(name, out);
}

// Writes the buddy's whole current state as one row. Callers change the object first and call this
// last; without a database the change stays in memory only.
void CKeluMessengerData::SaveBuddy(CKeluBuddy* buddy) {
  if (!buddy || !db_) return;
  BuddyRow row;
  buddy->SaveToRow(row);
  db_->UpdateBuddy(row);
}

// Only the in-memory text is emptied here; this method writes no row.
void CKeluMessengerData::ClearMySignatureText() { vcards_.Myself().SetProfileText8(Hux::CStringW()); }

// Returns null for an unknown jid; no buddy is created just to hold an avatar path.
CKeluBuddy* CKeluMessengerData::SetBuddyLocalAvatar(const Hux::CStringW& jid, const Hux::CStringW& path) {
  CKeluBuddy* buddy = vcards_.FindBuddy(jid);
  if (!buddy) return nullptr;
  buddy->MarkAvatarPresent();
  buddy->SetLocalAvatarPath(path);
  SaveBuddy(buddy);
  return buddy;
}

CKeluBuddy* CKeluMessengerData::SetBuddyLocalLargeAvatar(const Hux::CStringW& jid, const Hux::CStringW& path) {
  CKeluBuddy* buddy = vcards_.FindBuddy(jid);
  if (!buddy) return nullptr;
  buddy->SetLargeAvatarPath(path);
  SaveBuddy(buddy);
  return buddy;
}

// Moves everything known under oldJid to newJid: memory first, then the database, then the client
// data, and the sink last, so that a listener finds the move already made. Empty or equal jids
// leave everything as it is. The accountText is only passed on to the client data and the sink.
void CKeluMessengerData::ChangeBuddyJid(const Hux::CStringW& accountText, const Hux::CStringW& oldJid,
                                        const Hux::CStringW& newJid) {
  if (oldJid.IsEmpty() || newJid.IsEmpty() || oldJid == newJid) return;
  vcards_.ChangeBuddyJid(oldJid, newJid, &mergedBuddies_);
  // Looked up before the loop: if a session already exists under the new jid, the old one is not
  // given the same id.
  CKeluChatSession* target = FindSession(newJid);
  for (const auto& session : sessions_)
    if (session->GetSessionId() == oldJid && !target) session->SetBuddySession(newJid);
  SessionsChanged();
  for (auto& [jid, group] : groups_) {
    if (!group->HasMember(oldJid)) continue;
    // When both jids are members, the old one is dropped instead of replaced, which would list the
    // new jid twice: [a, old, new] becomes [a, new].
    if (group->HasMember(newJid)) {
      group->RemoveMember(oldJid);
      continue;
    }
    std::vector<Hux::CStringW> members = group->GetMemberList();
    // Replacing in place keeps the member order: [a, old, b] becomes [a, new, b].
    std::replace(members.begin(), members.end(), oldJid, newJid);
    group->SetMembers(members);
  }
  // All loaded maps are walked, not just the one under oldJid, since the buddy can also be sender
  // or receiver in group messages.
  for (auto& [sessionId, map] : messages_) {
    for (auto& [localId, slot] : *map) {
      CKeluMessage* message = slot.message.get();
      if (message->GetSenderJid() == oldJid) message->SetSenderJid(newJid);
      if (message->GetReceiverJid() == oldJid) message->SetReceiverJid(newJid);
    }
  }
  auto oldMap = messages_.find(oldJid);
  if (oldMap != messages_.end()) {
    // The map is taken out before the erase, which would otherwise destroy it together with its
    // messages.
    std::unique_ptr<MessageMap> moved = std::move(oldMap->second);
    messages_.erase(oldMap);
    ++messageMapsGeneration_;
    // When the key already exists, try_emplace leaves its argument untouched, so moved still owns
    // the old messages for the merge below. A plain emplace does not promise that.
    auto [slot, inserted] = messages_.try_emplace(newJid, std::move(moved));
    // The message map is given the address of the key stored in messages_. The entry with the old
    // key is gone, so the address has to be set anew.
    if (inserted && slot->second) slot->second->SetSessionKey(&slot->first);
    // Both jids had messages loaded: the old ones join the new map so that none is lost.
    if (!inserted && moved) slot->second->Merge(*moved);
  }
  // The hidden mark follows the buddy, but only if the old jid had one.
  if (hiddenSessions_.erase(oldJid)) hiddenSessions_.insert(newJid);
  // This has to come after the changes in memory, because it finds the buddy, the session and the
  // group members by the new jid.
  RewriteStoredJid(oldJid, newJid);
  if (kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData())
    clientData->RenameAccountJid(accountText, oldJid, newJid);
  if (sink_) sink_->NotifyBuddyJidChanged(accountText, oldJid, newJid);
}

// Brings the stored rows in line with a move already made in memory, inside one transaction if one
// could be begun.
void CKeluMessengerData::RewriteStoredJid(const Hux::CStringW& oldJid, const Hux::CStringW& newJid) {
  if (!db_) return;
  int token = db_->BeginTransaction();
  if (CKeluBuddy* buddy = vcards_.FindBuddy(newJid)) {
    BuddyRow row;
    buddy->SaveToRow(row);
    // The old row goes only once the new one is written, so a failed write keeps the buddy on disk.
    if (db_->UpdateBuddy(row)) db_->DeleteBuddy(oldJid);
  }
  // The one-to-one session and its messages move to the new key.
  if (CKeluChatSession* session = FindSession(newJid); session && !session->IsGroup()) {
    WriteDueSessionRows();
    db_->DeleteSession(oldJid);
    SaveSessionRow(session);
  }
  auto rewrite = [&](const Hux::CStringW& sessionKey) {
    std::vector<MessageRow> rows;
    // The limit is the largest int so that the whole session is read as a single page.
    if (!db_->LoadMessagePage(sessionKey, rows, std::numeric_limits<int>::max(), 0, 0)) return;
    for (MessageRow& row : rows) {
      if (row.peer_jid != oldJid) continue;
      row.peer_jid = newJid;
      db_->UpdateMessage(row, 0, nullptr);
    }
  };
  rewrite(oldJid);
  for (auto& [jid, group] : groups_) {
    rewrite(jid);
    // Membership is tested with the new jid because the group in memory has already been switched
    // over.
    if (group->HasMember(newJid)) {
      db_->RemoveGroupMember(jid, oldJid);
      db_->AddGroupMember(jid, newJid);
    }
  }
  // A token of zero means there is no transaction of ours to end.
  if (token) db_->EndTransaction();
}

// Takes the own jid and the domain once, so that a batch of group members need not ask for them
// each time. Both are snapshots, so a run should not outlive a change of either. Without a sink
// the domain stays empty and ResolveBuddy falls back to a plain look-up by jid.
CKeluMessengerData::BuddyRun CKeluMessengerData::BeginBuddyRun() {
  BuddyRun run;
  run.myJid = GetMyJid();
  if (sink_) run.domain = sink_->GetMyXmppDomain();
  return run;
}

CKeluBuddy* CKeluMessengerData::ResolveBuddy(const Hux::CStringW& jid, const Hux::CStringW& userId, int repair) {
  // Without a user id or a sink no second jid can be built, so the domain is not asked for.
  if (userId.IsEmpty() || !sink_) return vcards_.FindBuddy(jid);
  BuddyRun run;
  // Only the domain is asked here: one call has no run to share it with.
  run.domain = sink_->GetMyXmppDomain();
  return ResolveBuddy(run, jid, userId, repair);
}

// Finds a buddy by jid, or by the jid built from user id and domain. With user id "u7" and domain
// "d" the built jid is "u7@d". If only "u7@d" is known, that buddy is moved to the given jid and
// returned, even without repair. If both are known, the one under the given jid is returned, and
// repair decides what happens to the other.
CKeluBuddy* CKeluMessengerData::ResolveBuddy(BuddyRun& run, const Hux::CStringW& jid, const Hux::CStringW& userId,
                                             int repair) {
  CKeluBuddy* result = vcards_.FindBuddy(jid);
  // Without repair a buddy found under the jid is the answer whatever the built jid holds.
  if ((result && !repair) || userId.IsEmpty() || !sink_ || run.domain.IsEmpty()) return result;
  // user id "@" domain, built in the run's buffer.
  std::u16string& built = run.built.str();
  // The assign overwrites what the previous call left in the buffer, so its memory can be reused
  // through the run.
  built.assign(userId.str()).append(1, u'@').append(run.domain.str());
  if (jid == run.built) {
    // The given jid is the built one, so repair resets a non-zero card state to 0 and saves it.
    if (repair && result && result->GetVCardState() != 0) {
      result->SetVCardState(0);
      SaveBuddy(result);
    }
    return result;
  }
  CKeluBuddy* other = vcards_.FindBuddy(run.built);
  if (result || !other) {
    if (repair && result && other) {
      // Two buddies exist for one user. Without a session under the given jid they are joined by a
      // move; with one, the other buddy is only marked with card state 1, and saved only if it was
      // 0 before.
      if (!FindSession(jid)) {
        ChangeBuddyJid(userId, Hux::CStringW(run.built), jid);
      } else if (other->GetVCardState() == 0) {
        other->SetVCardState(1);
        SaveBuddy(other);
      }
    }
    return result;
  }
  ChangeBuddyJid(userId, Hux::CStringW(run.built), jid);
  return other;
}

CKeluBuddy* CKeluMessengerData::AddBuddy(const Hux::CStringW& jid, const Hux::CStringW& email,
                                         const Hux::CStringW& avatarUrl, const Hux::CStringW& first,
                                         const Hux::CStringW& last, int contactType, int secondState,
                                         const Hux::CStringW& extraText1, const Hux::CStringW& phone) {
  if (jid.IsEmpty()) return nullptr;
  CKeluBuddy* buddy = NewBuddy(sink_ ? sink_->GetMsgContext() : nullptr);
  if (!buddy) return nullptr;
  buddy->SetJidAndEmail(jid, email);
  buddy->SetFirstName(first);
  buddy->SetLastName(last);
  buddy->SetAvatarUrl(avatarUrl);
  buddy->SetContactType(contactType);
  buddy->SetPresenceOverride(secondState);
  buddy->SetTextA(extraText1);
  buddy->SetPhoneNumber(phone);
  // The store may keep a different buddy than the one offered. Only the returned pointer may be
  // used from here on, and a row is added only if the new object was the one kept.
  CKeluBuddy* kept = vcards_.AddBuddy(buddy);
  if (kept == buddy && db_) {
    BuddyRow row;
    buddy->SaveToRow(row);
    db_->AddBuddy(row);
  }
  return kept;
}

// Merges the given data into the buddy and saves at most once, at the end. The result is 0 only
// for a null buddy; 1 does not mean that something changed.
int CKeluMessengerData::UpdateBuddy(CKeluBuddy* buddy, const Hux::CStringW& jid, const Hux::CStringW& avatarUrl,
                                    const Hux::CStringW& first, const Hux::CStringW& last, const Hux::CStringW& email,
                                    int contactType, int secondState, const Hux::CStringW& extraText1,
                                    const Hux::CStringW& phone) {
  if (!buddy) return 0;
  Hux::CStringW trimmedFirst = first;
  // Trimming makes a first name of nothing but blanks count as not given.
  trimmedFirst.Trim();
  bool firstDiffers = !trimmedFirst.IsEmpty() && trimmedFirst != buddy->GetFirstName();
  bool lastDiffers = !last.IsEmpty() && last != buddy->GetLastName();
  bool avatarDiffers = !avatarUrl.IsEmpty() && avatarUrl != buddy->GetAvatarUrl();
  // A different jid only causes a save here; the buddy's own jid is not set by this method.
  bool changed = !jid.IsEmpty() && jid != buddy->GetJid();
  // An email is only filled in, never replaced. The setter takes both values, so the current jid
  // is passed along to keep it.
  if (!email.IsEmpty() && buddy->GetEmail().IsEmpty()) {
    buddy->SetJidAndEmail(buddy->GetJid(), email);
    changed = true;
  }
  if (contactType != buddy->GetContactType()) {
    buddy->SetContactType(contactType);
    changed = true;
  }
  // A second state of 1 is final here: 0 can become 1, but 1 does not go back to 0.
  if (secondState != buddy->GetSecondState() && buddy->GetSecondState() != 1) {
    buddy->SetPresenceOverride(secondState);
    changed = true;
  }
  if (!extraText1.IsEmpty() && extraText1 != buddy->GetTextA()) {
    buddy->SetTextA(extraText1);
    changed = true;
  }
  // A phone change alone is not worth a write.
  if (phone != buddy->GetPhoneNumber()) buddy->SetPhoneNumber(phone);
  // A complete name is replaced only if both parts differ. With "A B" stored, "C D" replaces it,
  // while "A D" changes nothing. If a part is missing, a single differing part is taken: "A"
  // without a last name plus "A D" gives "A D".
  if (firstDiffers && lastDiffers) {
    buddy->SetFirstName(first);
    buddy->SetLastName(last);
    changed = true;
  } else if (buddy->GetFirstName().IsEmpty() || buddy->GetLastName().IsEmpty()) {
    if (firstDiffers) {
      buddy->SetFirstName(first);
      changed = true;
    } else if (lastDiffers) {
      buddy->SetLastName(last);
      changed = true;
    }
  }
  if (avatarDiffers) {
    buddy->SetAvatarUrl(avatarUrl);
    changed = true;
  }
  if (changed) SaveBuddy(buddy);
  return 1;
}

CKeluBuddy* CKeluMessengerData::AddOrUpdateBuddy(const Hux::CStringW& jid, const Hux::CStringW& email,
                                                 const Hux::CStringW& avatarUrl, const Hux::CStringW& first,
                                                 const Hux::CStringW& last, int contactType, int secondState,
                                                 const Hux::CStringW& extraText1, const Hux::CStringW& phone,
                                                 int repair, int rosterMember) {
  // The own account is never added as a buddy, and the caller gets null for it.
  if (jid.IsEmpty() || jid == MyJidRef()) return nullptr;
  // The email argument serves as the user id from which the second jid is built.
  CKeluBuddy* buddy = ResolveBuddy(jid, email, repair);
  if (!buddy) {
    // A contact type of -1 means not given: a new buddy gets 0, a known one keeps its own.
    buddy = AddBuddy(jid, email, avatarUrl, first, last, contactType == -1 ? 0 : contactType, secondState, extraText1,
                     phone);
    if (buddy && rosterMember) buddy->MarkListed();
    return buddy;
  }
  if (contactType == -1) contactType = buddy->GetContactType();
  // Skips the update when nothing differs. A non-empty extraText1 always goes on to UpdateBuddy,
  // which compares it itself.
  bool unchanged = buddy->GetJid() == jid && (!buddy->GetEmail().IsEmpty() || email.IsEmpty()) &&
                   buddy->GetAvatarUrl() == avatarUrl && buddy->GetFirstName() == first &&
                   buddy->GetLastName() == last && buddy->GetContactType() == contactType &&
                   buddy->GetSecondState() == secondState && extraText1.IsEmpty();
  if (!unchanged)
    UpdateBuddy(buddy, jid, avatarUrl, first, last, email.IsEmpty() ? buddy->GetEmail() : email, contactType,
                secondState, extraText1, phone);
  if (rosterMember) buddy->MarkListed();
  return buddy;
}

void CKeluMessengerData::AddOrUpdateGroupMemberBuddy(const Hux::CStringW& jid, const Hux::CStringW& email,
                                                     const Hux::CStringW& avatarUrl, const Hux::CStringW& first,
                                                     const Hux::CStringW& last, int contactType, int secondState,
                                                     const Hux::CStringW& extraText1, const Hux::CStringW& phone) {
  // A single call gets a run of its own; batches should share one through the other overload.
  BuddyRun run = BeginBuddyRun();
  AddOrUpdateGroupMemberBuddy(run, jid, email, avatarUrl, first, last, contactType, secondState, extraText1, phone);
}

void CKeluMessengerData::AddOrUpdateGroupMemberBuddy(BuddyRun& run, const Hux::CStringW& jid,
                                                     const Hux::CStringW& email, const Hux::CStringW& avatarUrl,
                                                     const Hux::CStringW& first, const Hux::CStringW& last,
                                                     int contactType, int secondState, const Hux::CStringW& extraText1,
                                                     const Hux::CStringW& phone) {
  if (jid.IsEmpty() || jid == run.myJid) return;
  // Repair is off, so a buddy already under this jid is used as it is, but one known only under
  // the built jid is still moved.
  CKeluBuddy* buddy = ResolveBuddy(run, jid, email, 0);
  if (!buddy) {
    AddBuddy(jid, email, avatarUrl, first, last, contactType == -1 ? 0 : contactType, secondState, extraText1, phone);
    return;
  }
  if (contactType == -1) contactType = buddy->GetContactType();
  const Hux::CStringW buddyEmail = buddy->GetEmail();
  // Names are not compared here, so a different name alone does not lead to an update. A given
  // phone does, even if it equals the stored one.
  bool unchanged = buddy->ProfileView(kProfileJid) == jid.view() && (!buddyEmail.IsEmpty() || email.IsEmpty()) &&
                   buddy->ProfileView(kProfileAvatarUrl) == avatarUrl.view() &&
                   buddy->GetContactType() == contactType && buddy->GetSecondState() == secondState &&
                   extraText1.IsEmpty() && phone.IsEmpty();
  if (!unchanged)
    UpdateBuddy(buddy, jid, avatarUrl, first, last, email.IsEmpty() ? buddyEmail : email, contactType, secondState,
                extraText1, phone);
}

// Applies a profile reply to a buddy already known; unknown jids and the own account give null and
// create nothing. All changes share one save at the end, and the buddy is returned even if nothing
// changed.
CKeluBuddy* CKeluMessengerData::ApplyUserProfile(const UserProfileReply& reply) {
  if (reply.jid.IsEmpty() || reply.jid == GetMyJid()) return nullptr;
  CKeluBuddy* buddy = vcards_.FindBuddy(reply.jid);
  if (!buddy) return nullptr;
  bool changed = false;
  if (reply.value != buddy->GetTime64()) {
    buddy->SetStoredValue(reply.value);
    changed = true;
  }
  // This text is taken as it comes, so an empty one clears the stored text. The two below are
  // replaced only by non-empty ones.
  if (reply.text3 != buddy->GetTextB()) {
    buddy->SetTextB(reply.text3);
    changed = true;
  }
  if (!reply.text5.IsEmpty() && reply.text5 != buddy->GetTextC()) {
    buddy->SetTextC(reply.text5);
    changed = true;
  }
  if (!reply.text4.IsEmpty() && reply.text4 != buddy->GetTextD()) {
    buddy->SetTextD(reply.text4);
    changed = true;
  }
  // Names from a reply only fill gaps: a stored "A" stays when "B" arrives, while an empty field
  // becomes "B".
  auto fill = [&changed](const Hux::CStringW& given, const Hux::CStringW& current, auto set) {
    if (given.IsEmpty() || !current.IsEmpty()) return;
    set(given);
    changed = true;
  };
  fill(reply.screenName, buddy->GetScreenName(), [buddy](const Hux::CStringW& t) { buddy->SetScreenName(t); });
  fill(reply.firstName, buddy->GetFirstName(), [buddy](const Hux::CStringW& t) { buddy->SetFirstName(t); });
  fill(reply.lastName, buddy->GetLastName(), [buddy](const Hux::CStringW& t) { buddy->SetLastName(t); });
  if (changed) SaveBuddy(buddy);
  return buddy;
}

}  // namespace ns_kelu_messager

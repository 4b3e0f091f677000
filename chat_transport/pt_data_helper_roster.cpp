// The PT data helper's mirror of the legacy chat roster, its conversations and subscription requests.
#include <algorithm>

#include "chat_transport/legacy_chat_host.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/social_id.h"

namespace {

bool SameJid(const Hux::CStringW& a, const Hux::CStringW& b) { return a.CompareNoCase(b) == 0; }

}  // namespace

// Answers the first roster item in list order with this jid, or null. The pointer belongs to the
// helper and dangles once RebuildFromRoster clears the list.
LegacyRosterItem* CQVPTDataHelper::FindRosterItem(const Hux::CStringW& jid) const {
  for (const auto& item : rosterItems_)
    if (SameJid(item->GetJid(), jid)) return item.get();
  return nullptr;
}

// Several buddies can share one jid, because ApplyPresence may add another for a Facebook account;
// this answers the earliest in list order.
CQVXBuddyItem* CQVPTDataHelper::FirstBuddyOf(const Hux::CStringW& jid) const {
  for (const auto& b : buddies_)
    if (SameJid(b->GetJid(), jid)) return b.get();
  return nullptr;
}

// An id matches when it occurs anywhere in the buddy's jid, and one match is enough. Without an id
// list the buddy stays unmarked, and empty ids are skipped.
void CQVPTDataHelper::MarkMember(CQVXBuddyItem& buddy) const {
  if (!memberIds_) return;
  for (const auto& id : *memberIds_)
    if (!id.IsEmpty() && buddy.GetJid().Find(id.c_str()) >= 0) {
      buddy.SetMemberMark(1);
      return;
    }
}

// Leaves the buddy untouched when its jid holds no social id. The local picture path is set only
// when the host names a file.
void CQVPTDataHelper::SetUpFacebookAvatar(CQVXBuddyItem& buddy) const {
  Hux::CStringW id;
  int isSocial = 0;
  if (!ParseSocialId(buddy.GetJid(), id, isSocial)) return;
  buddy.SetSocialId(id);
  buddy.SetAvatarUrl(SocialPictureUrl(id));
  if (host_) {
    Hux::CStringW path = host_->GetVCardFileName(id);
    if (!path.IsEmpty()) buddy.SetLocalAvatarPath(path);
  }
}

// Only builds the buddy: the caller must add it to the list and raise the event. The jid has to be
// set first, because MarkMember and SetUpFacebookAvatar read it back from the buddy.
std::unique_ptr<CQVXBuddyItem> CQVPTDataHelper::MirrorBuddy(const LegacyRosterItem& item) const {
  auto buddy = std::make_unique<CQVXBuddyItem>();
  buddy->SetJid(item.GetJid());
  buddy->SetDisplayName(item.GetDisplayName());
  buddy->SetRosterName(item.GetRosterName());
  MarkMember(*buddy);
  if (host_ && host_->IsFacebookAccount()) SetUpFacebookAvatar(*buddy);
  buddy->SetSubscription(item.GetSubscription());
  return buddy;
}

void CQVPTDataHelper::SetOwnSocialId(const Hux::CStringW& id) {
  // Repeating the current id does nothing, so an avatar URL already set is kept.
  if (id == ownSocialId_ && !ownSocialId_.IsEmpty()) return;
  ownSocialId_ = id;
  if (!id.IsEmpty() && host_ && host_->IsFacebookAccount())
    own_->SetAvatarUrl(KLGetSmallPicUrlFromBigPicUrl(KLGetUserBigPicUrl(id)));
}

void CQVPTDataHelper::SetOwnJid(const Hux::CStringW& jid) {
  own_->SetJid(jid);
  Hux::CStringW id;
  int isSocial = 0;
  // The first id found is kept: once an own id is known, a later jid no longer replaces it.
  if (ownSocialId_.IsEmpty() && ParseSocialId(jid, id, isSocial)) SetOwnSocialId(id);
  own_->SetSocialId(ownSocialId_);
}

void CQVPTDataHelper::RebuildFromRoster(const Hux::CStringW& ownJid,
                                        std::vector<std::unique_ptr<LegacyRosterItem>> items) {
  // Destroys the old items without removal events, so pointers to earlier buddies, conversations
  // or messages must not be used afterwards. Subscription requests are kept.
  rosterItems_.clear();
  buddies_.clear();
  sessions_.clear();
  SetOwnJid(ownJid);
  const bool google = host_ && host_->IsGoogleAccount();
  for (auto& item : items) {
    if (!item) continue;
    rosterItems_.push_back(std::move(item));
    const LegacyRosterItem& added = *rosterItems_.back();
    // A Google account shows one buddy per jid. The repeated roster item is still stored, only
    // without a buddy of its own.
    if (google && FirstBuddyOf(added.GetJid())) continue;
    buddies_.push_back(MirrorBuddy(added));
  }
  ScheduleRefresh(0);
  std::vector<PendingPresence> held;
  // Swapped out first because ApplyPresence can append to pendingPresence_. Held entries whose jid
  // is not in the new roster are discarded here, not held again.
  held.swap(pendingPresence_);
  for (const PendingPresence& p : held)
    if (FindRosterItem(p.jid)) ApplyPresence(p.jid, p.resource, p.state, p.status);
}

CQVXBuddyItem* CQVPTDataHelper::AddRosterItem(std::unique_ptr<LegacyRosterItem> item) {
  if (!item) return nullptr;
  rosterItems_.push_back(std::move(item));
  const LegacyRosterItem& added = *rosterItems_.back();
  // Buddies in subscription state 1 give way to the new entry. This must come before the Google
  // check below, or such a buddy would block the creation of its replacement.
  RemoveBuddiesOf(added.GetJid(), true);
  CQVXBuddyItem* created = nullptr;
  if (!(host_ && host_->IsGoogleAccount() && FirstBuddyOf(added.GetJid()))) {
    buddies_.push_back(MirrorBuddy(added));
    created = buddies_.back().get();
  }
  ScheduleRefresh(0);
  if (created) ItemEvent(kItemBuddyAdded, created);
  return created;
}

void CQVPTDataHelper::RemoveBuddiesOf(const Hux::CStringW& jid, bool subscribedOnly) {
  for (auto it = buddies_.begin(); it != buddies_.end();) {
    // With subscribedOnly set, buddies of this jid in other subscription states stay.
    if (SameJid((*it)->GetJid(), jid) && (!subscribedOnly || (*it)->IsSubscriptionState1())) {
      // Raised before the erase, while the listener can still read the buddy.
      ItemEvent(kItemBuddyRemoving, it->get());
      it = buddies_.erase(it);
    } else {
      ++it;
    }
  }
}

// Removes the buddies but keeps the roster item, so a second call with the same jid still answers
// 0.
int CQVPTDataHelper::RemoveRosterBuddies(const Hux::CStringW& jid) {
  if (!FindRosterItem(jid)) return 3;
  RemoveBuddiesOf(jid, false);
  ScheduleRefresh(0);
  return 0;
}

int CQVPTDataHelper::RenameRosterBuddies(const Hux::CStringW& jid, const Hux::CStringW& name) {
  LegacyRosterItem* item = FindRosterItem(jid);
  if (!item) return 3;
  // The roster item is renamed as well, so that buddies mirrored from it later carry the new name.
  item->SetRosterName(name);
  for (auto& b : buddies_)
    if (SameJid(b->GetJid(), jid)) {
      b->SetRosterName(name);
      ItemEvent(kItemBuddyRenamed, b.get());
    }
  return 0;
}

void CQVPTDataHelper::DeleteSubscribedBuddies(const Hux::CStringW& jid) { RemoveBuddiesOf(jid, true); }

CQVXBuddyItem* CQVPTDataHelper::ApplyPresence(const Hux::CStringW& jid, const Hux::CStringW& resource, int state,
                                              const Hux::CStringW& status, bool* fetchAvatar) {
  if (fetchAvatar) *fetchAvatar = false;
  LegacyRosterItem* item = FindRosterItem(jid);
  if (!item) {
    // Presence can arrive before the roster; it is held until RebuildFromRoster replays it. Adding
    // a single roster item does not replay it.
    pendingPresence_.push_back({jid, resource, state, status});
    return nullptr;
  }
  const bool resourcesChanged = item->RecordPresence(resource, state);
  const bool google = host_ && host_->IsGoogleAccount();
  const bool facebook = host_ && host_->IsFacebookAccount();
  int presence = state;
  if (google) {
    // One Google buddy stands for all resources of a jid, so it shows the combined value. If it
    // already shows 0 and another resource reports 2 while MinPresence stays 0, only a refresh is
    // scheduled, and the new status text is not taken over.
    presence = item->MinPresence();
    CQVXBuddyItem* first = FirstBuddyOf(jid);
    if (first && first->GetPresence() == presence) {
      ScheduleRefresh(0);
      return nullptr;
    }
  }
  CQVXBuddyItem* buddy = nullptr;
  bool isNew = false;
  // Only a Facebook account whose resources changed takes the second branch, where a jid can gain
  // a further buddy. All other cases update the first buddy, or end with null when there is none.
  if (google || !resourcesChanged || !facebook) {
    buddy = FirstBuddyOf(jid);
    if (!buddy) return nullptr;
  } else {
    for (auto& b : buddies_)
      if (SameJid(b->GetJid(), jid) && b->IsUnchanged()) {
        buddy = b.get();
        break;
      }
    if (!buddy) {
      auto created = MirrorBuddy(*item);
      // Filled in before the buddy is listed and announced, so the added event already shows its
      // presence. That is why the update and presence event below are skipped for it.
      created->SetResource(resource);
      created->SetPresence(presence);
      created->SetStatus(status);
      buddies_.push_back(std::move(created));
      buddy = buddies_.back().get();
      ItemEvent(kItemBuddyAdded, buddy);
      isNew = true;
    }
  }
  if (!isNew) {
    buddy->SetResource(resource);
    buddy->SetStatus(status);
    buddy->SetPresence(presence);
    ScheduleRefresh(0);
    ItemEvent(kItemPresence, buddy);
  }
  if (facebook && rosterItems_.size() > kBigRoster && presence == 0) {
    // Counts even when the caller passes no fetchAvatar, as in the roster replay. Starting from 0,
    // counts 1 to 49 request a fetch and the 50th does not.
    ++onlineAvatarCount_;
    if (onlineAvatarCount_ < kOnlineAvatarLimit && fetchAvatar) *fetchAvatar = true;
  }
  return buddy;
}

int CQVPTDataHelper::SetBuddyInfo(const Hux::CStringW& jid, const Hux::CStringW& avatar) {
  LegacyRosterItem* item = FindRosterItem(jid);
  if (!item) return 3;
  CQVXBuddyItem* buddy = FirstBuddyOf(jid);
  // A known roster item without a buddy counts as success; only an unknown jid answers 3.
  if (!buddy) return 0;
  buddy->SetAvatar(avatar);
  if (host_ && host_->IsGoogleAccount()) {
    buddy->SetRosterName(item->GetDisplayName());
    ItemEvent(kItemBuddyRenamed, buddy);
  }
  ItemEvent(kItemAvatarChanged, buddy);
  return 0;
}

void CQVPTDataHelper::ApplyBuddyRecord(const Hux::CStringW& jid, int subscription, const Hux::CStringW& name) {
  CQVXBuddyItem* buddy = FirstBuddyOf(jid);
  if (buddy) {
    buddy->SetSubscription(subscription);
    if (!name.IsEmpty()) buddy->SetDisplayName(name);
  }
  // A value of 4 or more also ends a pending request from this jid. Comparing sizes raises the
  // event only if one was really dropped.
  if (subscription > 3) {
    const size_t before = subscriptions_.size();
    DropSubscription(jid);
    if (subscriptions_.size() != before) ItemEvent(kItemSubscriptionGone, nullptr);
  }
  ScheduleRefresh(0);
  // Raised even when no buddy matched, so listeners must accept a null item.
  ItemEvent(kItemBuddyRecord, buddy);
}

// ---- Conversations ----

CQVXIMSession* CQVPTDataHelper::SessionFor(const Hux::CStringW& peer) {
  for (auto& s : sessions_)
    if (SameJid(s->GetPeer(), peer)) return s.get();
  // Created on first use, so callers never get null. The list holds pointers, so sessions stay in
  // place as it grows.
  sessions_.push_back(std::make_unique<CQVXIMSession>(peer));
  return sessions_.back().get();
}

void CQVPTDataHelper::FileMessage(const qvx_xmpp::IMMessageParam& record, int secondValue, bool outgoing) {
  // A record without text neither opens a conversation nor raises an event.
  if (record.body.IsEmpty()) return;
  auto message = std::make_unique<CQVXIMMessage>(host_);
  message->SetFrom(record.from);
  message->SetTo(record.to);
  message->SetBody(record.body);
  message->SetFilingValue(secondValue);
  message->SetSubType(record.subType);
  message->SetExtra(record.stampText);
  if (outgoing) message->MarkRead();
  Hux::CStringW peer = record.sessionJid;
  // Without an explicit session jid, the conversation belongs to the other side: the receiver of
  // an outgoing message, the sender of an incoming one.
  if (peer.IsEmpty()) peer = outgoing ? record.to : record.from;
  // Taken before the move, which leaves `message` empty; the session owns the message from then
  // on.
  CQVXIMMessage* filed = message.get();
  SessionFor(peer)->Append(std::move(message));
  ItemEvent(kItemMessageFiled, filed);
}

// The blank message is already in the conversation when it is returned, and the session owns it.
// No event is raised, unlike in FileMessage.
IQVXIMMessage* CQVPTDataHelper::CreateMessage(const Hux::CStringW& peer) {
  if (peer.IsEmpty()) return nullptr;
  auto message = std::make_unique<CQVXIMMessage>(host_);
  CQVXIMMessage* created = message.get();
  SessionFor(peer)->Append(std::move(message));
  return created;
}

void CQVPTDataHelper::OnMessageState(void* record) { ItemEvent(kItemMessageState, record); }

int CQVPTDataHelper::UnreadCountOf(const Hux::CStringW& jid) const {
  IQVXIMSession* session = FindSession(jid);
  return session ? session->GetUnreadCount() : 0;
}

// ---- Subscriptions ----

void CQVPTDataHelper::AddSubscription(const Hux::CStringW& jid) {
  // A repeated request from the same jid is ignored and raises no second event.
  for (const auto& s : subscriptions_)
    if (SameJid(s->GetJid(), jid)) return;
  subscriptions_.push_back(std::make_unique<CQVIMSubscription>(jid, jid));
  ItemEvent(kItemSubscriptionRequest, subscriptions_.back().get());
}

void CQVPTDataHelper::WithdrawSubscription(const Hux::CStringW& jid) {
  const size_t before = subscriptions_.size();
  DropSubscription(jid);
  if (subscriptions_.size() != before) ItemEvent(kItemSubscriptionGone, nullptr);
}

int CQVPTDataHelper::GetSubscriptions(std::vector<IQVIMSubscription*>& out) const {
  // Appends to `out` without clearing it, while the result counts only the requests held here. The
  // pointers stay owned by the helper and end when a request is dropped.
  for (const auto& s : subscriptions_) out.push_back(s.get());
  return static_cast<int>(subscriptions_.size());
}

// Silent on purpose of its callers: WithdrawSubscription and ApplyBuddyRecord compare the list
// size around it and raise the event themselves.
void CQVPTDataHelper::DropSubscription(const Hux::CStringW& jid) {
  std::erase_if(subscriptions_, [&](const auto& s) { return SameJid(s->GetJid(), jid); });
}

void CQVPTDataHelper::SetSubscriptionState(const Hux::CStringW& jid, int state) {
  // Changes the first matching buddy only, with no event or refresh; an unknown jid is ignored.
  if (CQVXBuddyItem* buddy = FirstBuddyOf(jid)) buddy->SetSubscription(state);
}

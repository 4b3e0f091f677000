// Roster, presence, vCards and the server-stored lists: requests, answers, the presences held until
// the roster is in, and the 30-second expiry of unanswered requests.

#include <algorithm>

#include "chat_transport/kelu_mm_xmpp_sink.h"
#include "chat_transport/mm_xmpp_wrapper.h"

namespace ns_kelu_messager {

// Carries roster, presence, vCard and stored-list requests to the client and its managers, and
// hands the answers to the sink. Presences that come before rosterReceived_ is set wait in
// presenceMap_, until OnRosterReceived or FlushPresenceMap passes them on. Tracked roster and
// vCard requests stand in pendingRequests_ with a start time, stamped here if missing, so that
// they can expire. Stored-list requests keep only the latest id of their kind in storedListIds_,
// by which OnRequestError finds the sink call to make.
void CKeluMMXmppWrapper::AddPendingRequest(const Hux::CStringW& id, const PendingRosterRequest& entry) {
  PendingRosterRequest stamped = entry;
  if (stamped.startTime.is_null()) stamped.startTime = Hux::Time::Now();
  pendingRequests_.emplace(id, std::move(stamped));
  pendingRequestIds_.insert(id);
}

// Drops the first expired entry in the map's order, which need not be the oldest; three that
// expire together take three calls. The return after the erase is also needed because the iterator
// is no longer valid.
void CKeluMMXmppWrapper::ExpireRosterRequests(Hux::Time now) {
  for (auto it = pendingRequests_.begin(); it != pendingRequests_.end(); ++it) {
    if (it->second.IsExpired(now)) {
      // One per tick; the id stays known until the next login or disconnect.
      pendingRequests_.erase(it);
      return;
    }
  }
}

void CKeluMMXmppWrapper::RequestRosterFull() {
  if (!client_ || !sink_) return;
  std::vector<qvx_xmpp::RosterItemParam> items;
  sink_->GetRosterGroupsToSync(&items);
  // Set whatever the client answers below. OnRosterChanged reads it so as not to ask for the full
  // roster again.
  rosterVersionRequested_ = 1;
  Hux::CStringW id;
  // 0 means the client took the request; only then is there an id worth tracking.
  if (client_->RequestRosterItems(items, 1, &id) == 0) {
    PendingRosterRequest entry;
    entry.kind = PendingRosterRequest::kRosterItems;
    AddPendingRequest(id, entry);
  }
}

// ---- Roster sink ----

int32_t CKeluMMXmppWrapper::OnRosterReceived() {
  // Set before the checks, so from here on OnPresence passes presences straight to the sink, even
  // if the roster cannot be read now.
  rosterReceived_ = 1;
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = RosterMgr();
  if (!client_ || !sink_ || !mgr) return 0;
  Hux::CStringW ownJid;
  std::set<Hux::CStringW> jids;
  mgr->ReadRoster(&ownJid, &jids, nullptr);
  // The items reach the sink a batch at a time, in jid order (it takes each item alone), so no copy of
  // a large roster is held whole; an empty roster is still reported once.
  std::vector<qvx_xmpp::RosterItemParam> batch;
  batch.reserve(std::min(jids.size(), kRosterReadBatch));
  bool reported = false;
  // Runs one pass more than there are jids, and the extra pass sends the remainder. If the batch
  // size were 100, 250 jids would go as 100, 100 and 50; with 200 the extra pass sends nothing;
  // with none it sends one empty batch.
  for (auto it = jids.begin();;) {
    const bool last = it == jids.end();
    if (!last) {
      qvx_xmpp::RosterItemParam item;
      // An item that cannot be read is left out of the batch, though its jid is still in the set
      // handed to the sink.
      if (mgr->ReadRosterItem(*it, &item) == 0) batch.push_back(std::move(item));
      ++it;
    }
    if (batch.size() == kRosterReadBatch || (last && (!batch.empty() || !reported))) {
      sink_->OnRosterRead(jids, batch);
      batch.clear();
      reported = true;
    }
    if (last) break;
  }
  std::map<Hux::CStringW, qvx_xmpp::BuddyPresenceRecord> held;
  // Swapped out first, so the map is already empty during the sink calls and a presence kept
  // meanwhile cannot disturb the loop.
  held.swap(presenceMap_);
  for (const auto& [jid, entry] : held) {
    if (entry.resources.empty()) continue;
    const qvx_xmpp::PresenceResourceRecord& first = entry.resources.front();
    // Only the first resource of each contact is reported. The closing 0 sets these held presences
    // apart from live ones, for which OnPresence passes 1.
    sink_->OnBuddyPresenceChanged(entry.jid, first.resource, first.state, first, 0);
  }
  // Comes last, when the roster items and the held presences have been handed over.
  sink_->NotifyUserDataReady();
  return 0;
}

int32_t CKeluMMXmppWrapper::OnBuddyAddedToGroups(const Hux::CStringW& jid) {
  if (sink_) sink_->OnBuddyAddedToGroups(jid);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& message) {
  return sink_ ? sink_->OnSubscriptionRequest(jid, message) : kSinkNoRole;
}

int32_t CKeluMMXmppWrapper::OnSubscriptionWithdrawn(const Hux::CStringW& jid, const Hux::CStringW& message) {
  return sink_ ? sink_->OnSubscriptionWithdrawn(jid, message) : kSinkNoRole;
}

int32_t CKeluMMXmppWrapper::OnSubscriptionAccepted(const Hux::CStringW& jid, const Hux::CStringW& message) {
  return sink_ ? sink_->OnSubscriptionAccepted(jid, message) : kSinkNoRole;
}

int32_t CKeluMMXmppWrapper::OnBuddySubscribed(const Hux::CStringW& jid, const Hux::CStringW& message) {
  return sink_ ? sink_->OnBuddySubscribed(jid, message) : kSinkNoRole;
}

int32_t CKeluMMXmppWrapper::OnUnsubscribed(const Hux::CStringW& jid, const Hux::CStringW& message, int32_t value) {
  return sink_ ? sink_->OnUnsubscribed(jid, message, value) : kSinkNoRole;
}

int32_t CKeluMMXmppWrapper::OnSubscriptionRejected(const Hux::CStringW& jid, const Hux::CStringW& message) {
  return sink_ ? sink_->OnSubscriptionRejected(jid, message) : kSinkNoRole;
}

int32_t CKeluMMXmppWrapper::OnReservedRosterEvent(const Hux::CStringW& a, const Hux::CStringW& b) {
  return sink_ ? sink_->ReservedRosterEvent(a, b) : kSinkNoRole;
}

int32_t CKeluMMXmppWrapper::OnRosterItemAdded(const Hux::CStringW& jid) {
  if (sink_) sink_->OnRosterItemAdded(jid);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnRosterVersion(int32_t, const std::vector<qvx_xmpp::RosterItemParam>& groups) {
  if (!client_ || !sink_) return 0;
  int32_t defaultGroupChanged = 0;
  std::vector<Hux::CStringW> names;
  sink_->OnRosterReceived(groups, &defaultGroupChanged, &names);
  Hux::CStringW id;
  // The sink has compared the groups with its own. With nothing to change the roster counts as
  // received and the vCards are next; otherwise the changes are sent first and presences go on
  // being held.
  if (defaultGroupChanged == 0 && names.empty()) {
    rosterReceived_ = 1;
    if (client_->RequestVCards(&id) == 0) {
      PendingRosterRequest entry;
      entry.kind = PendingRosterRequest::kVCards;
      AddPendingRequest(id, entry);
    }
  } else if (client_->SendRosterItems(defaultGroupChanged, names, &id) == 0) {
    PendingRosterRequest entry;
    entry.kind = PendingRosterRequest::kRosterItems;
    // The tracked entry remembers what was sent: the default-group flag in version, and one item
    // for each name with only the name filled in.
    entry.version = defaultGroupChanged;
    for (const Hux::CStringW& name : names) {
      qvx_xmpp::RosterItemParam item;
      item.name = name;
      entry.items.push_back(item);
    }
    AddPendingRequest(id, entry);
  }
  return 0;
}

int32_t CKeluMMXmppWrapper::OnRosterChanged(int32_t, const std::vector<qvx_xmpp::RosterItemParam>& items, int32_t,
                                            const Hux::CStringW& version, int32_t complete) {
  if (!sink_) return 0;
  sink_->OnGroupBuddiesSynced(items, version, complete);
  // The exchange is over only when the answer is complete and names no further version. A complete
  // answer with version "v7" and some items leads to a request for what came after v7; without
  // items, or when incomplete, it leads to the full roster, unless that was already requested.
  const bool done = version.IsEmpty() && complete;
  if (!done && client_) {
    if (complete) {
      if (!items.empty()) {
        Hux::CStringW id;
        // This id is not added to the pending requests, so ExpireRosterRequests does not watch
        // over it.
        client_->RequestRosterSince(version, &id);
      } else if (!rosterVersionRequested_) {
        RequestRosterFull();
      }
    } else if (!rosterVersionRequested_) {
      RequestRosterFull();
    }
  }
  // The first answer asks for the vCards, and the flag is set even if that request fails. Later
  // answers offer the held presences to the sink instead.
  if (!vcardsRequested_) {
    vcardsRequested_ = 1;
    Hux::CStringW id;
    if (client_ && client_->RequestVCards(&id) == 0) {
      PendingRosterRequest entry;
      entry.kind = PendingRosterRequest::kVCards;
      AddPendingRequest(id, entry);
    }
  } else {
    FlushPresenceMap();
  }
  if (done) {
    rosterReceived_ = 1;
    // What is still held is dropped, since presences go straight to the sink from now on.
    presenceMap_.clear();
  }
  return 0;
}

int32_t CKeluMMXmppWrapper::OnRosterItems(int32_t type, const Hux::CStringW& value1, const Hux::CStringW& value2,
                                          const Hux::CStringW& value3) {
  if (!sink_) return 0;
  int32_t flag = 0;
  std::vector<Hux::CStringW> jids, names;
  sink_->OnRosterGroupsChanged(type, value1, &flag, value2, &jids, value3, &names);
  // Goes on if the sink raised the flag, or if it named jids and the type is neither 1 nor 3. With
  // two jids and no flag, type 2 goes on and type 1 stops here.
  if (!flag && !(type != 1 && type != 3 && !jids.empty())) return 0;
  // Jids and names are paired by index below, so lists of different length send nothing, and
  // neither does an empty one, even with the flag raised.
  if (jids.empty() || jids.size() != names.size() || !client_) return 0;
  std::vector<qvx_xmpp::RosterItemParam> items;
  for (size_t i = 0; i < jids.size(); ++i) {
    qvx_xmpp::RosterItemParam item;
    item.jid = jids[i];
    item.name = names[i];
    items.push_back(item);
  }
  Hux::CStringW id;
  if (client_->RequestRosterItems(items, 1, &id) == 0) {
    PendingRosterRequest entry;
    entry.kind = PendingRosterRequest::kRosterItems;
    entry.items = items;
    AddPendingRequest(id, entry);
  }
  return 0;
}

int32_t CKeluMMXmppWrapper::OnRosterItemRemoved(const Hux::CStringW& jid) {
  return sink_ ? sink_->OnRosterItemRemoved(jid) : 0;
}

int32_t CKeluMMXmppWrapper::OnBuddyResourceText(const Hux::CStringW& jid, const Hux::CStringW& text) {
  return sink_ ? sink_->OnBuddyResourceText(jid, text) : 0;
}

int32_t CKeluMMXmppWrapper::OnBuddyVCardRequest(const Hux::CStringW& jid) {
  return sink_ ? sink_->RequestBuddyVCard(jid) : 0;
}

// ---- Presence sink ----

void CKeluMMXmppWrapper::KeepPresence(const qvx_xmpp::BuddyPresenceRecord& entry) { presenceMap_[entry.jid] = entry; }

int32_t CKeluMMXmppWrapper::OnPresence(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                                       const qvx_xmpp::PresenceResourceRecord& status) {
  // Without a sink the presence is held even after the roster is in.
  if (rosterReceived_ && sink_) return sink_->OnBuddyPresenceChanged(jid, resource, state, status, 1);
  // The entry holds a single resource, and KeepPresence replaces what it had for the jid. If a
  // phone and then a desktop report before the roster is in, only the desktop's presence is held.
  qvx_xmpp::BuddyPresenceRecord entry;
  entry.jid = jid;
  qvx_xmpp::PresenceResourceRecord kept = status;
  kept.resource = resource;
  kept.state = state;
  entry.resources.push_back(kept);
  KeepPresence(entry);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnPresenceList(const std::vector<qvx_xmpp::BuddyPresenceRecord>& list, int32_t) {
  if (!sink_) return 0;
  std::vector<Hux::CStringW> drop;
  sink_->OnBuddiesPresenceBatch(list, &drop);
  // Before the roster is in, each entry is also kept, whatever the sink returned in drop, so it
  // can be offered again later.
  if (!rosterReceived_) {
    for (const qvx_xmpp::BuddyPresenceRecord& entry : list) KeepPresence(entry);
  }
  return 0;
}

void CKeluMMXmppWrapper::FlushPresenceMap() {
  if (presenceMap_.empty() || !sink_) return;
  std::vector<qvx_xmpp::BuddyPresenceRecord> entries;
  for (const auto& [jid, entry] : presenceMap_) entries.push_back(entry);
  std::vector<Hux::CStringW> taken;
  sink_->OnBuddiesPresenceBatch(entries, &taken);
  // Only the jids the sink returned are removed; the others stay for the next flush.
  for (const Hux::CStringW& jid : taken) presenceMap_.erase(jid);
}

int32_t CKeluMMXmppWrapper::OnVCardsReceived(const Hux::CStringW& requestId,
                                             const std::vector<qvx_xmpp::VCardParam>& vcards) {
  return sink_ ? sink_->OnVCardsReceived(requestId, vcards) : 0;
}

int32_t CKeluMMXmppWrapper::OnSecondPresenceBatch(const Hux::CStringW& requestId,
                                                  const std::vector<qvx_xmpp::BuddyPresenceRecord>& batch) {
  return sink_ ? sink_->OnBuddiesPresenceBatch2(requestId, batch) : 0;
}

// ---- Roster, presence and profile requests ----

bool CKeluMMXmppWrapper::AddBuddy(const Hux::CStringW& jid, int32_t value) {
  // A null manager stands for both "not logged in" and "no manager", so one test covers them. The
  // same pattern serves the other roster changes below, where true means that the manager took the
  // request, not that the server agreed.
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = LoggedInClient() ? RosterMgr() : nullptr;
  return mgr && mgr->AddBuddy(jid, value, Hux::CStringW()) == 0;
}

bool CKeluMMXmppWrapper::RemoveBuddy(const Hux::CStringW& jid, int32_t value) {
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = LoggedInClient() ? RosterMgr() : nullptr;
  return mgr && mgr->RemoveBuddy(jid, value, Hux::CStringW()) == 0;
}

bool CKeluMMXmppWrapper::AnswerSubscription(const Hux::CStringW& jid, int32_t accept) {
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = LoggedInClient() ? RosterMgr() : nullptr;
  return mgr && mgr->AnswerSubscription(jid, accept) == 0;
}

bool CKeluMMXmppWrapper::RequestSubscription(const Hux::CStringW& jid) {
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = LoggedInClient() ? RosterMgr() : nullptr;
  if (!mgr) return false;
  qvx_xmpp::SubscriptionRequestParam request;
  request.kind = 1;
  request.jid = jid;
  request.flag = 1;
  return mgr->RequestSubscription(request) == 0;
}

bool CKeluMMXmppWrapper::RosterGroupOp(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& groups,
                                       int32_t action) {
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = LoggedInClient() ? RosterMgr() : nullptr;
  return mgr && mgr->ChangeGroups(jid, groups, action) == 0;
}

bool CKeluMMXmppWrapper::RequestVCard(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return false;
  // Depends on the presence manager alone; unlike the roster changes above, it does not ask about
  // the login here.
  qvx_xmpp::IQVXXmppPresenceMgr* mgr = PresenceMgr();
  return mgr && mgr->RequestVCard(jid) == 0;
}

bool CKeluMMXmppWrapper::PublishVCard(const qvx_xmpp::VCardParam& vcard) {
  qvx_xmpp::IQVXXmppPresenceMgr* mgr = PresenceMgr();
  return mgr && mgr->PublishVCard(vcard) == 0;
}

bool CKeluMMXmppWrapper::SetStatusText(const Hux::CStringW& text, int32_t value) {
  return LoggedInClient() && client_->SetStatusText(text, value) == 0;
}

bool CKeluMMXmppWrapper::SendClientFlag(int32_t value) {
  return LoggedInClient() && client_->SessionValue(value, nullptr) == 0;
}

int32_t CKeluMMXmppWrapper::RequestContactDetails(const std::vector<Hux::CStringW>& jids, Hux::CStringW* requestId) {
  // Answers with a code rather than a bool, and leaves requestId as it was when not logged in.
  if (!LoggedInClient()) return qvx_xmpp::kXmppNotLoggedIn;
  return client_->RequestContactDetails(jids, requestId);
}

int32_t CKeluMMXmppWrapper::QueryContactList(const Hux::CStringW& query, Hux::CStringW* requestId) {
  if (!LoggedInClient()) return qvx_xmpp::kXmppNotLoggedIn;
  return client_->QueryContactList(query, requestId);
}

int32_t CKeluMMXmppWrapper::RequestDataSync(const Hux::CStringW& value, Hux::CStringW* requestId) {
  // This request reports a missing login with its own code and not with kXmppNotLoggedIn, so its
  // callers have to test for 10.
  constexpr int32_t kDataSyncNotLoggedIn = 10;
  if (!LoggedInClient()) return kDataSyncNotLoggedIn;
  return client_->RequestDataSync(value, requestId);
}

int32_t CKeluMMXmppWrapper::SearchDirectory(const Hux::CStringW& text, int32_t start, int32_t count,
                                            Hux::CStringW* requestId) {
  if (!LoggedInClient()) return qvx_xmpp::kXmppNotLoggedIn;
  return client_->Search(text, start, count, requestId);
}

// ---- Stored lists ----

template <typename Call>
bool CKeluMMXmppWrapper::RunStoredListRequest(StoredListRequest which, Call call) {
  if (!LoggedInClient()) return false;
  Hux::CStringW id;
  if (call(&id) != 0) return false;
  // One slot for each kind of request: a newer one replaces the older id, and an error that comes
  // late for the older one no longer matches. A request the client refuses leaves the slot
  // unchanged.
  storedListIds_[which] = id;
  return true;
}

bool CKeluMMXmppWrapper::FetchStoredList0() {
  return RunStoredListRequest(kFetchList0, [&](Hux::CStringW* id) { return client_->FetchStoredList0(id); });
}
bool CKeluMMXmppWrapper::UpdateStoredList0(const std::vector<Hux::CStringW>& list) {
  return RunStoredListRequest(kUpdateList0, [&](Hux::CStringW* id) { return client_->UpdateStoredList0(list, id); });
}
bool CKeluMMXmppWrapper::FetchStoredValue() {
  return RunStoredListRequest(kFetchValue, [&](Hux::CStringW* id) { return client_->FetchStoredValue(id); });
}
bool CKeluMMXmppWrapper::SetStoredValue(const std::vector<Hux::CStringW>& values) {
  return RunStoredListRequest(kSetValue, [&](Hux::CStringW* id) { return client_->SetStoredValue(values, id); });
}
bool CKeluMMXmppWrapper::FetchStoredList1() {
  return RunStoredListRequest(kFetchList1, [&](Hux::CStringW* id) { return client_->FetchStoredList1(id); });
}
bool CKeluMMXmppWrapper::UpdateStoredList1(const std::vector<Hux::CStringW>& list) {
  return RunStoredListRequest(kUpdateList1, [&](Hux::CStringW* id) { return client_->UpdateStoredList1(list, id); });
}
bool CKeluMMXmppWrapper::FetchStoredList2() {
  return RunStoredListRequest(kFetchList2, [&](Hux::CStringW* id) { return client_->FetchStoredList2(id); });
}
bool CKeluMMXmppWrapper::UpdateStoredList2(const std::vector<Hux::CStringW>& list) {
  return RunStoredListRequest(kUpdateList2, [&](Hux::CStringW* id) { return client_->UpdateStoredList2(list, id); });
}
bool CKeluMMXmppWrapper::FetchStoredList3() {
  return RunStoredListRequest(kFetchList3, [&](Hux::CStringW* id) { return client_->FetchStoredList3(id); });
}
bool CKeluMMXmppWrapper::AddToStoredList3(const std::vector<Hux::CStringW>& list) {
  // Adding and removing share one slot, so it holds the id of whichever was sent last.
  return RunStoredListRequest(kChangeList3, [&](Hux::CStringW* id) { return client_->AddToStoredList3(list, id); });
}
bool CKeluMMXmppWrapper::RemoveFromStoredList3(const std::vector<Hux::CStringW>& list) {
  return RunStoredListRequest(kChangeList3,
                              [&](Hux::CStringW* id) { return client_->RemoveFromStoredList3(list, id); });
}

void CKeluMMXmppWrapper::ClearStoredListId(StoredListRequest which, const Hux::CStringW& requestId) {
  // Only the matching id is cleared: an answer to an older request must not wipe the id of a newer
  // one still waiting.
  if (!requestId.IsEmpty() && storedListIds_[which] == requestId) storedListIds_[which] = Hux::CStringW();
}

int32_t CKeluMMXmppWrapper::OnStoredList0(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) {
  ClearStoredListId(kFetchList0, requestId);
  // The list is passed on even if its id was no longer in the slot. The leading 0 is the error
  // value, and OnRequestError makes the same call with a real error and an empty list.
  return sink_ ? sink_->OnIdSetAFetched(0, list) : 0;
}

int32_t CKeluMMXmppWrapper::OnStoredValue(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& values) {
  ClearStoredListId(kFetchValue, requestId);
  return sink_ ? sink_->OnFiveValueSettingFetched(0, values) : 0;
}

int32_t CKeluMMXmppWrapper::OnStoredList1(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) {
  ClearStoredListId(kFetchList1, requestId);
  return sink_ ? sink_->OnIdSetBFetched(0, list) : 0;
}

int32_t CKeluMMXmppWrapper::OnStoredList2(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) {
  ClearStoredListId(kFetchList2, requestId);
  return sink_ ? sink_->OnIdSetCFetched(0, list) : 0;
}

int32_t CKeluMMXmppWrapper::OnRequestError(const Hux::CStringW& requestId, int32_t error) {
  // An empty id has to stop here, because idle slots hold empty strings and the first of them
  // would match.
  if (!sink_ || requestId.IsEmpty()) return 0;
  const std::vector<Hux::CStringW> none;
  // Relies on the enum values from kFetchList0 to kUpdateList2 following one another, since they
  // also serve as indexes into storedListIds_.
  for (int i = kFetchList0; i <= kUpdateList2; ++i) {
    if (storedListIds_[i] != requestId) continue;
    // Cleared before the sink is told: if the sink sends the same kind of request again from
    // inside the call, the new id must not be wiped afterwards.
    storedListIds_[i] = Hux::CStringW();
    switch (i) {
      case kFetchList0:
        return sink_->OnIdSetAFetched(error, none);
      case kUpdateList0:
        return sink_->OnIdSetAVersion(error);
      case kFetchValue:
        return sink_->OnFiveValueSettingFetched(error, none);
      case kSetValue:
        return sink_->OnFiveValueSettingVersion(error);
      case kFetchList1:
        return sink_->OnIdSetBFetched(error, none);
      case kUpdateList1:
        return sink_->OnIdSetBVersion(error);
      case kFetchList2:
        return sink_->OnIdSetCFetched(error, none);
      // Takes what the loop's range holds beyond the cases named above, kUpdateList2 among them.
      // Failed fetches report the error with an empty list, failed updates through the version
      // calls.
      default:
        return sink_->OnIdSetCVersion(error);
    }
  }
  return 0;
}

}  // namespace ns_kelu_messager

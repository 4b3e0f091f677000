/*
 * Weighs contacts by messages, interactions and shared groups, ranks them by that weight, and
 * keeps a contact set in step with the server. Events raise counters in weights_, from which the
 * weight is computed anew and saved through the helper. Changes to the set travel as queries:
 * SendQuery keeps each started one in pending_ until OnQueryResult merges it into contacts_. A
 * busy answer leads to a whole-list fetch, and its success sends the refused adds again.
 */
#include "messenger_store/msg_contact_cache.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "hux/log.h"

namespace ns_kelu_messager {

namespace {

constexpr int32_t kJoined = 1;
constexpr int32_t kInteractionRefresh = 1;
constexpr int32_t kInteractionProfile = 2;

// Unique in the process: a hint kept for one cache is never taken for one of another, even one built later at the
// same address.
uint64_t NextGeneration() {
  // The first number handed out is 1, so 0 is not the generation of a cache.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// Only the group relations are copied; the message and interaction counts in the target stay.
// Clearing the stale mark records that the relations are fresh.
void TakeRelation(ContactWeightRecord& into, const ContactWeightRecord& relation) {
  for (int place : {kWeightInContactGroup, kWeightInDirectoryGroup, kWeightSharedGroups})
    into.fields[place] = relation.fields[place];
  into.fields[kWeightStale] = 0;
}

}  // namespace

CMSGContactCache::CMSGContactCache() : generation_(NextGeneration()) {}

void CMSGContactCache::WriteNow(const Hux::CStringW& jid, const ContactWeight& entry, int32_t isNew) {
  if (helper_) helper_->SaveContactRecord(jid, entry.record, isNew, 0);
}

// An unknown jid returns 0 and gets no entry. Joining sets the flag and raises no count, so a
// second join changes nothing. Leaving keeps flag and weight as they are and only marks the entry
// stale, until RankContacts has the helper supply the relations.
int32_t CMSGContactCache::ApplyRelationFlag(const Hux::CStringW& jid, int place, int32_t value) {
  auto it = weights_.find(jid);
  if (it == weights_.end()) return 0;
  ContactWeight& entry = it->second;
  uint32_t* f = entry.record.fields;
  bool set = false;
  if (value == kJoined) {
    if (f[place] == 0) {
      f[place] = 1;
      entry.weight = ComputeContactWeight(entry.record);
      set = true;
    }
  } else if (f[place] != 0) {
    // Leaving one group may keep the contact in another: the helper tells at the next ranking.
    f[kWeightStale] = 1;
  }
  // An entry that is already stale is written even when this call changed nothing.
  if (set || f[kWeightStale] != 0) WriteNow(jid, entry, 0);
  return 1;
}

int32_t CMSGContactCache::OnContactGroupMembershipChanged(const Hux::CStringW& jid, int32_t value) {
  return ApplyRelationFlag(jid, kWeightInContactGroup, value);
}

int32_t CMSGContactCache::OnDirectoryMembershipChanged(const Hux::CStringW& jid, int32_t value) {
  return ApplyRelationFlag(jid, kWeightInDirectoryGroup, value);
}

// This place is a count and not a flag, so leaving one shared group can be applied directly,
// without marking the entry stale. At 0 it is not lowered further, as the unsigned field would
// wrap to 4294967295.
int32_t CMSGContactCache::OnSharedGroupChanged(const Hux::CStringW& jid, int32_t value) {
  auto it = weights_.find(jid);
  if (it == weights_.end()) return 0;
  uint32_t& shared = it->second.record.fields[kWeightSharedGroups];
  if (value == kJoined)
    ++shared;
  else if (shared != 0)
    --shared;
  it->second.weight = ComputeContactWeight(it->second.record);
  WriteNow(jid, it->second, 0);
  return 1;
}

// A new entry is made only if the helper knows the contact's relation. It is neither weighed nor
// saved here: the caller raises its counter, computes the weight and passes isNew on to the save.
ContactWeight* CMSGContactCache::EntryForCounting(const Hux::CStringW& jid, int32_t* isNew) {
  *isNew = 0;
  if (!helper_ || jid.IsEmpty()) return nullptr;
  auto it = weights_.find(jid);
  if (it != weights_.end()) return &it->second;
  ContactWeight entry;
  if (!helper_->GetContactRelation(jid, entry.record)) return nullptr;
  *isNew = 1;
  return &weights_.emplace(jid, entry).first->second;
}

int32_t CMSGContactCache::OnMessageExchanged(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup) {
  ContactWeightHint none;
  return CountMessageExchanged(jid, incoming, inGroup, none);
}

// The hint spares the lookup when many messages of one contact are counted. It must stay with that
// jid: when its generation matches, the entry is used without comparing jids, and another
// contact's message would be counted there.
int32_t CMSGContactCache::CountMessageExchanged(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup,
                                                ContactWeightHint& hint) {
  if (!helper_) return 0;
  int32_t isNew = 0;
  // Entries never move while the cache keeps them, rehashes included.
  ContactWeight* entry = hint.generation == generation_ ? hint.entry : nullptr;
  if (!entry) {
    entry = EntryForCounting(jid, &isNew);
    if (!entry) return 0;
    hint = {entry, generation_};
  }
  int place = inGroup ? (incoming ? kWeightReceivedGroup : kWeightSentGroup)
                      : (incoming ? kWeightReceivedDirect : kWeightSentDirect);
  ++entry->record.fields[place];
  entry->weight = ComputeContactWeight(entry->record);
  helper_->SaveCountedContact(jid, *entry, isNew);
  return 1;
}

// A type other than these two raises no counter, yet the entry is still created if needed and
// saved.
void CMSGContactCache::CountInteraction(const Hux::CStringW& jid, int32_t type) {
  int32_t isNew = 0;
  ContactWeight* entry = EntryForCounting(jid, &isNew);
  if (!entry) return;
  if (type == kInteractionRefresh)
    ++entry->record.fields[kWeightRefreshEvents];
  else if (type == kInteractionProfile)
    ++entry->record.fields[kWeightProfileEvents];
  entry->weight = ComputeContactWeight(entry->record);
  helper_->SaveCountedContact(jid, *entry, isNew);
}

int32_t CMSGContactCache::OnContactInteraction(const Hux::CStringW& jid, int32_t interactionType) {
  CountInteraction(jid, interactionType);
  return 1;
}

void CMSGContactCache::Clear() {
  weights_.clear();
  // Hints held by callers point to entries just destroyed; the new generation keeps
  // CountMessageExchanged from following them.
  generation_ = NextGeneration();
  contacts_.jids.clear();
  pending_.clear();
  retry_.clear();
}

void CMSGContactCache::SetContactSet(const std::vector<Hux::CStringW>& jids, int32_t version) {
  contacts_.jids = std::set<Hux::CStringW>(jids.begin(), jids.end());
  contacts_.version = version;
}

void CMSGContactCache::LoadWeights(const std::map<Hux::CStringW, ContactWeightRecord>& records) {
  for (const auto& [jid, record] : records) {
    // An entry already in memory wins over the loaded record, as it may hold counts made since
    // that record was saved.
    if (weights_.count(jid)) continue;
    weights_.emplace(jid, ContactWeight{ComputeContactWeight(record), record});
  }
}

// Needs a helper, which RankContacts checks beforehand. If the relation cannot be had, the entry
// stays stale with its old weight and the next ranking tries again.
void CMSGContactCache::RefreshStaleEntry(const Hux::CStringW& jid, ContactWeight& entry) {
  ContactWeightRecord relation;
  if (!helper_->GetContactRelation(jid, relation)) return;
  TakeRelation(entry.record, relation);
  entry.weight = ComputeContactWeight(entry.record);
  WriteNow(jid, entry, 0);
}

// Fills ranked with the heaviest contacts first, and unranked with those for which the helper has
// no relation. Empty jids appear in neither. Without a helper both outputs are left as they were.
void CMSGContactCache::RankContacts(const std::vector<Hux::CStringW>& jids, std::vector<Hux::CStringW>& ranked,
                                    std::vector<Hux::CStringW>& unranked) {
  if (!helper_) return;
  if (&jids == &ranked || &jids == &unranked) {
    // The outputs are emptied before they are filled: rank a copy of a list that is also an output.
    const std::vector<Hux::CStringW> copy = jids;
    RankContacts(copy, ranked, unranked);
    return;
  }
  unranked.clear();
  // Weights are read once per jid; the sort then compares plain numbers.
  std::vector<std::pair<uint32_t, const Hux::CStringW*>> order;
  order.reserve(jids.size());
  for (const Hux::CStringW& jid : jids) {
    if (jid.IsEmpty()) continue;
    auto it = weights_.find(jid);
    if (it != weights_.end()) {
      if (it->second.record.fields[kWeightStale] != 0) RefreshStaleEntry(jid, it->second);
      order.emplace_back(it->second.weight, &jid);
      continue;
    }
    ContactWeight entry;
    if (!helper_->GetContactRelation(jid, entry.record)) {
      unranked.push_back(jid);
      continue;
    }
    entry.weight = ComputeContactWeight(entry.record);
    ContactWeight& made = weights_.emplace(jid, entry).first->second;
    WriteNow(jid, made, 1);
    order.emplace_back(made.weight, &jid);
  }
  // The order is descending, and the stable sort keeps equal weights in the caller's order:
  // weights 5, 9, 5 come out as 9, the first 5, the second 5.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
  // Emptied only now, so its texts are freed just before the copies take their place.
  ranked.clear();
  ranked.reserve(order.size());
  for (const auto& [weight, jid] : order) ranked.push_back(*jid);
}

// Only a request that started, code 0, is remembered; for another code the query is dropped and
// the code returned.
int32_t CMSGContactCache::SendQuery(ContactListQuery query) {
  Hux::CStringW requestId;
  int32_t code = helper_->RequestContactVCards(query, requestId);
  // Adding never replaces a query still awaiting its answer.
  if (code == 0) pending_.emplace(requestId, std::move(query));
  return code;
}

int32_t CMSGContactCache::StartFullFetch() {
  if (!helper_) return kNoContactHelper;
  ContactListQuery query;
  query.kind = kContactQueryFetchAll;
  return SendQuery(std::move(query));
}

// Walks the ranking from its light end: with x, y, z ranked and a count of 2, it asks to remove z
// and y. Unranked contacts are not proposed. The set itself shrinks only when the answer arrives.
int32_t CMSGContactCache::TrimContactSet(size_t count) {
  if (!helper_) return kNoContactHelper;
  std::vector<Hux::CStringW> ranked, unranked;
  RankContacts(std::vector<Hux::CStringW>(contacts_.jids.begin(), contacts_.jids.end()), ranked, unranked);
  ContactListQuery query;
  query.kind = kContactQueryRemove;
  for (auto it = ranked.rbegin(); it != ranked.rend() && query.jids.size() < count; ++it) query.jids.push_back(*it);
  if (query.jids.empty()) return 0;
  return SendQuery(std::move(query));
}

int32_t CMSGContactCache::RefreshContacts(const std::vector<Hux::CStringW>& jids) {
  if (!helper_) return kNoContactHelper;
  ContactListQuery add;
  add.kind = kContactQueryAdd;
  for (const Hux::CStringW& jid : jids) {
    if (jid.IsEmpty()) continue;
    // The refresh is counted for each jid given, even one that needs no add.
    CountInteraction(jid, kInteractionRefresh);
    if (helper_->IsOutsideContactGroups(jid) && !contacts_.jids.count(jid)) add.jids.push_back(jid);
  }
  if (add.jids.empty()) return 0;
  // A small set may mean that the list was not fetched yet, so it is requested; the flag keeps
  // repeated calls from asking again.
  if (contacts_.jids.size() <= kContactSetSmall && !fullFetchStarted_) {
    fullFetchStarted_ = 1;
    StartFullFetch();
  }
  // The size is judged with the new contacts included, and the removal is sent ahead of the add to
  // make room for them.
  if (add.jids.size() + contacts_.jids.size() >= kContactSetTrimAt) TrimContactSet(kContactTrimCount);
  return SendQuery(std::move(add));
}

// This request is not entered in pending_ and does not change the contact set. The list asked must
// not be the same object as jids, because it is emptied before jids is read.
int32_t CMSGContactCache::RequestUncachedContacts(const std::vector<Hux::CStringW>& jids,
                                                  std::vector<Hux::CStringW>& asked, Hux::CStringW& requestId) {
  if (!helper_) return kNoContactHelper;
  asked.clear();
  for (const Hux::CStringW& jid : jids)
    if (!jid.IsEmpty() && helper_->IsOutsideContactGroups(jid) && !contacts_.jids.count(jid)) asked.push_back(jid);
  if (asked.empty()) return 0;
  return helper_->RequestContactVCards2(asked, requestId);
}

// For an add or a removal the jids come from the query itself; the answer's list is used only for
// a whole-list fetch. Ids that change nothing are left out of the saved change.
void CMSGContactCache::MergeAnswer(const ContactListQuery& query, const std::vector<Hux::CStringW>& answer) {
  ContactSetChange change;
  std::set<Hux::CStringW>& set = contacts_.jids;
  if (query.kind == kContactQueryAdd) {
    for (const auto& jid : query.jids)
      if (set.insert(jid).second) change.added.push_back(jid);
  } else if (query.kind == kContactQueryRemove) {
    for (const auto& jid : query.jids)
      if (set.erase(jid)) change.removed.push_back(jid);
  } else if (query.kind == kContactQueryFetchAll) {
    // The differences are taken before the set is replaced: with a, b held and b, c answered, c is
    // added and a removed.
    std::set<Hux::CStringW> next(answer.begin(), answer.end());
    for (const auto& jid : next)
      if (!set.count(jid)) change.added.push_back(jid);
    for (const auto& jid : set)
      if (!next.count(jid)) change.removed.push_back(jid);
    set = std::move(next);
  }
  if (change.added.empty() && change.removed.empty()) return;
  // The version grows by one for each real change, so an answer that alters nothing neither raises
  // it nor causes a save.
  change.version = ++contacts_.version;
  if (helper_) helper_->SaveContactSetChange(change);
}

void CMSGContactCache::RetryBusyAdds() {
  std::vector<Hux::CStringW> again(retry_.begin(), retry_.end());
  // Emptied before the new attempt, so that retry_ can gather fresh refusals. After more than
  // kMaxBusyRefusals the waiting contacts are given up and the count starts over.
  retry_.clear();
  if (busyCount_ > kMaxBusyRefusals) {
    busyCount_ = 0;
    return;
  }
  if (!again.empty()) RefreshContacts(again);
}

int32_t CMSGContactCache::OnQueryResult(const Hux::CStringW& requestId, int32_t code,
                                        const std::vector<Hux::CStringW>& jids) {
  auto it = pending_.find(requestId);
  if (it == pending_.end()) return 0;
  // The query is taken out before it is handled, because the follow-up calls below add new queries
  // to pending_. An unknown id, such as one from before Clear, returns 0.
  ContactListQuery query = std::move(it->second);
  pending_.erase(it);
  // Counts busy answers to whole-list fetches in a row; another outcome of such a fetch sets it
  // back to 0.
  if (query.kind == kContactQueryFetchAll) fetchBusyCount_ = code == kContactQueryBusy ? fetchBusyCount_ + 1 : 0;
  if (code == 0) {
    if (query.kind == kContactQueryAdd) busyCount_ = 0;
    MergeAnswer(query, jids);
    if (query.kind == kContactQueryFetchAll) RetryBusyAdds();
  } else if (code == kContactQueryBusy) {
    // A refused add is set aside, and the fetch started below brings it back: once that succeeds,
    // RetryBusyAdds sends it again. Codes other than 0 and busy drop the query without a retry.
    if (query.kind == kContactQueryAdd) {
      retry_.insert(query.jids.begin(), query.jids.end());
      ++busyCount_;
    }
    // Each busy fetch starts the next one, so without this limit a server that stays busy would be
    // asked forever.
    if (query.kind == kContactQueryFetchAll && fetchBusyCount_ > kMaxBusyRefusals) {
      Hux::LogWarning("messenger_store",
                      "the server refused %d whole-list fetches in a row as busy; not fetching again", fetchBusyCount_);
      return 1;
    }
    StartFullFetch();
  }
  return 1;
}

}  // namespace ns_kelu_messager

#pragma once
// The contact cache: a weight for each contact the signed-in user deals with (contact_weight.h) and the
// ranking of jid lists by it, and the followed-contact set, a bounded set of contacts outside the contact
// groups kept in step with a list the chat server holds for the user.
//
// The messenger core holds one cache as a member, gives it its IMSGContactCacheHelper with SetHelper,
// registers it as a listener of its message-event distributor, and calls Clear, SetContactSet and
// LoadWeights when a user's data is opened (and Clear at stop). Answers of the server to the cache's requests
// come back through OnQueryResult. Every read, write and request goes through the helper; without one the
// operations that need it answer 3 or do nothing. Main thread only.
//
// The set is trimmed when an add would bring it to kContactSetTrimAt jids: the kContactTrimCount lowest
// weighted go first. Adds the server refused as busy (code 12) are retried after the next whole-list
// answer, until more than kMaxBusyRefusals refusals in a row discard them. A whole-list fetch the server
// refuses as busy is sent again, but not after more than kMaxBusyRefusals such refusals in a row: a server
// that stays busy is not asked again at once, without end; the next busy add starts a fetch again.

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "chat_transport/msg_event_listener.h"
#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_store/contact_cache_helper.h"
#include "messenger_store/contact_weight.h"

namespace ns_kelu_messager {

constexpr int32_t kContactQueryBusy = 12;
constexpr size_t kContactSetTrimAt = 300;
constexpr size_t kContactTrimCount = 50;
constexpr size_t kContactSetSmall = 5;
constexpr int32_t kMaxBusyRefusals = 10;
constexpr int32_t kNoContactHelper = 3;

// The followed-contact set; the version is -1 until a stored set is taken and rises with each change.
struct ContactSet {
  std::set<Hux::CStringW> jids;
  int32_t version = -1;
};

class CMSGContactCache : public IMSGEventListener {
 public:
  CMSGContactCache();
  virtual ~CMSGContactCache() = default;
  CMSGContactCache(const CMSGContactCache&) = delete;
  CMSGContactCache& operator=(const CMSGContactCache&) = delete;

  // IMSGEventListener
  int32_t OnContactGroupMembershipChanged(const Hux::CStringW& jid, int32_t value) override;
  int32_t OnDirectoryMembershipChanged(const Hux::CStringW& jid, int32_t value) override;
  int32_t OnSharedGroupChanged(const Hux::CStringW& jid, int32_t value) override;
  int32_t OnMessageExchanged(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup) override;
  int32_t OnContactInteraction(const Hux::CStringW& jid, int32_t interactionType) override;
  // OnMessageExchanged for the jid whose `hint` it is (a chat's peer): the entry found before is counted again
  // without a look-up while the hint is this cache's, and the hint is filled when it is not.
  int32_t CountMessageExchanged(const Hux::CStringW& jid, int32_t incoming, int32_t inGroup, ContactWeightHint& hint);

  // Virtual so a host that loads the module reaches them through the messenger core.
  virtual void SetHelper(IMSGContactCacheHelper* helper) { helper_ = helper; }
  // Empties weights, the set's jids, pending queries and retries; the version and busy state stay.
  virtual void Clear();
  virtual void SetContactSet(const std::vector<Hux::CStringW>& jids, int32_t version);
  // Entries already present stay as they are.
  virtual void LoadWeights(const std::map<Hux::CStringW, ContactWeightRecord>& records);
  // Highest weight first, equal weights in input order; jids the helper knows nothing of go to unranked. The
  // list may also be one of the outputs.
  virtual void RankContacts(const std::vector<Hux::CStringW>& jids, std::vector<Hux::CStringW>& ranked,
                            std::vector<Hux::CStringW>& unranked);
  virtual int32_t RefreshContacts(const std::vector<Hux::CStringW>& jids);
  virtual int32_t RequestUncachedContacts(const std::vector<Hux::CStringW>& jids, std::vector<Hux::CStringW>& asked,
                                          Hux::CStringW& requestId);
  // 1 when the request id was pending (the answer is taken), else 0.
  virtual int32_t OnQueryResult(const Hux::CStringW& requestId, int32_t code, const std::vector<Hux::CStringW>& jids);

  // Read-only views.
  const ContactSet& Contacts() const { return contacts_; }
  const ContactWeight* FindWeight(const Hux::CStringW& jid) const {
    auto it = weights_.find(jid);
    return it == weights_.end() ? nullptr : &it->second;
  }
  size_t WeightCount() const { return weights_.size(); }
  const std::map<Hux::CStringW, ContactListQuery>& Pending() const { return pending_; }
  const std::set<Hux::CStringW>& RetryJids() const { return retry_; }
  int32_t BusyCount() const { return busyCount_; }
  int32_t FullFetchStarted() const { return fullFetchStarted_; }
  // At each chat login: the next refresh that finds the contact set small fetches the whole list again.
  void ResetRefreshValue() { fullFetchStarted_ = 0; }

 private:
  // The relation flag at that place: 1 sets it, anything else marks a set flag stale.
  int32_t ApplyRelationFlag(const Hux::CStringW& jid, int place, int32_t value);
  // The entry of the jid, made from the helper's relation when missing; null when it cannot be made.
  ContactWeight* EntryForCounting(const Hux::CStringW& jid, int32_t* isNew);
  void CountInteraction(const Hux::CStringW& jid, int32_t type);
  // Reads the relation of a stale entry again; it stays stale when the helper gives none.
  void RefreshStaleEntry(const Hux::CStringW& jid, ContactWeight& entry);
  void WriteNow(const Hux::CStringW& jid, const ContactWeight& entry, int32_t isNew);
  int32_t SendQuery(ContactListQuery query);
  int32_t TrimContactSet(size_t count);
  int32_t StartFullFetch();
  void RetryBusyAdds();
  // Applies an answered query to the set and stores the change when there is one.
  void MergeAnswer(const ContactListQuery& query, const std::vector<Hux::CStringW>& answer);

  ContactSet contacts_;
  std::unordered_map<Hux::CStringW, ContactWeight> weights_;  // looked up per jid while ranking
  IMSGContactCacheHelper* helper_ = nullptr;                  // not owned
  std::map<Hux::CStringW, ContactListQuery> pending_;
  std::set<Hux::CStringW> retry_;
  int32_t fullFetchStarted_ = 0;
  int32_t busyCount_ = 0;
  int32_t fetchBusyCount_ = 0;  // busy answers to whole-list fetches in a row
  // Hints name this cache's entries while they carry it: new at every drop of entries.
  uint64_t generation_;
};

}  // namespace ns_kelu_messager

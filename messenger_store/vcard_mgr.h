#pragma once
// The buddies of the signed-in account and their vCard traffic. The manager owns every buddy, in display
// order, with a hashed index by the buddy's own jid (no copy of it) and, made when first asked, the buddies
// in jid order. Buddy pointers stay valid until ClearAll (sign-out,
// destruction) or until ChangeBuddyJid merges a buddy into another of the same new jid; the data store
// keeps merged buddies alive until its reset, so no holder is left with a dangling pointer.
//
// vCards are refreshed in walks: each pass asks for at most kPassRequests stale vCards and passes are at
// least kPassSeconds apart; a vCard younger than kFreshMinutes is not asked again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger_store/jid_index.h"
#include "messenger_store/myself.h"
#include "qv_webservice/web_service_records.h"

namespace ns_kelu_messager {

class CKeluBuddy;
class IKeluBuddyContainer;
class IKeluVCardHelper;

class CKeluVCardMgr {
 public:
  static constexpr int kPassRequests = 20;
  static constexpr int64_t kPassSeconds = 20;
  static constexpr int64_t kFreshMinutes = 7200;

  // State of one vCard request.
  static constexpr int kRequestWaiting = 0;
  static constexpr int kRequestFailed = 1;
  static constexpr int kRequestAnswered = 2;
  struct RequestEntry {
    int state = kRequestWaiting;
    Hux::Time answered;
  };

  CKeluVCardMgr();
  ~CKeluVCardMgr();
  CKeluVCardMgr(const CKeluVCardMgr&) = delete;
  CKeluVCardMgr& operator=(const CKeluVCardMgr&) = delete;

  CMyself& Myself() { return myself_; }

  // Buddy set. AddBuddy takes ownership; a second buddy of a known jid is deleted.
  CKeluBuddy* AddBuddy(CKeluBuddy* buddy);
  // The stored buddies are read when the set is first asked for rather than at sign-in: `load` adds them
  // (through AddBuddy) once, before any other change or answer of the set. A load still deferred runs first.
  void DeferLoad(std::function<void(CKeluVCardMgr&)> load);
  bool IsLoadDeferred() const { return static_cast<bool>(deferredLoad_); }
  // Runs a deferred load now, if one waits.
  void LoadDeferred() const;
  // Room for `count` more buddies (a load that knows how many it adds).
  void Reserve(size_t count);
  CKeluBuddy* FindBuddy(const Hux::CStringW& jid) const;
  int GetBuddyCount() const {
    LoadDeferred();
    return static_cast<int>(order_.size());
  }
  CKeluBuddy* GetBuddyAt(int index) const;
  CKeluBuddy* FindBuddyByEmail(const Hux::CStringW& email) const;
  CKeluBuddy* FindBuddyByPhone(const Hux::CStringW& phone) const;
  void CollectJidsByScreenName(const Hux::CStringW& name, std::vector<Hux::CStringW>& out) const;
  void SortBuddies(int* changed, IKeluBuddyContainer* container);
  // Moves the buddy of the old jid to the new one. When a buddy already has the new jid, the moved
  // buddy is handed to `merged` (the caller keeps it alive) instead of being deleted.
  void ChangeBuddyJid(const Hux::CStringW& oldJid, const Hux::CStringW& newJid,
                      std::vector<std::unique_ptr<CKeluBuddy>>* merged);
  void ClearResourcesOfAll();
  // Sign-out: every buddy, request and walk state of the account goes.
  void ClearAll();
  // Every buddy in jid order (code-unit order of the jids).
  const std::vector<CKeluBuddy*>& BuddiesByJid() const;

  // vCard traffic.
  void SetRequester(IKeluVCardHelper* requester) { requester_ = requester; }
  int TickRefresh(Hux::Time now);
  int RunRefreshPass(Hux::Time now);
  int RefreshBuddyIfStale(CKeluBuddy* buddy, Hux::Time now, int force);
  // At login: vCards not answered are asked again and a pass the logout stopped goes on from where it was.
  void RequestAgainAfterLogin();
  // At a logout: the running refresh pass stops (its place is kept).
  void StopRefresh() { passTime_ = Hux::Time(); }
  CKeluBuddy* ApplyVCardAnswer(int failed, const TenStringRecord& vcard);
  void PublishOwnVCard();
  // The user's vCard goes out at the next chat login (contacts read the profile from it).
  void MarkOwnVCardDirty() { ownVCardDirty_ = 1; }
  const RequestEntry* FindRequest(const Hux::CStringW& jid) const;
  Hux::Time GetPassTime() const { return passTime_; }
  int GetResumePosition() const { return resumePosition_; }
  int IsOwnVCardDirty() const { return ownVCardDirty_; }

 private:
  CMyself myself_;
  // Runs at most once; const look-ups run it too (the set they answer from is the loaded one).
  mutable std::function<void(CKeluVCardMgr&)> deferredLoad_;
  // Every buddy, owned, in display order.
  std::vector<std::unique_ptr<CKeluBuddy>> order_;
  // Hashed look-up by jid, kept in step with order_: a search over every contact and every member of a
  // room answer look each one up. The key is the buddy's own jid text, which an indexed buddy keeps in
  // place (its jid changes only through ChangeBuddyJid, which takes it out of the index first).
  static std::u16string_view IndexedJid(CKeluBuddy* const& buddy);
  JidIndex<CKeluBuddy*> index_;
  // The jid order, for the walks that answer in it: sorted when a walk asks after a change.
  mutable std::vector<CKeluBuddy*> byJid_;
  mutable bool byJidStale_ = false;
  Hux::Time passTime_;
  std::map<Hux::CStringW, RequestEntry> requests_;
  int resumePosition_ = 0;
  IKeluVCardHelper* requester_ = nullptr;  // not owned
  // 1 while the user's vCard waits for a login: its last publication failed, or the user signed in since.
  int ownVCardDirty_ = 0;
};

}  // namespace ns_kelu_messager

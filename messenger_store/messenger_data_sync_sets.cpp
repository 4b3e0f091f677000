// The server-kept id sets, session marks and five-value setting: local edits, gates and server reports.

#include <algorithm>

#include "kelu_data/messenger_db.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {

// A linear search by exact match. The lists are plain vectors, so the adders test with this before
// appending, to keep an id from being listed twice.
bool Holds(const std::vector<Hux::CStringW>& ids, const Hux::CStringW& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The view is passed by value but refers to the member list and its sync record, so edits here
// reach the object. Empty ids and ids already held are skipped and do not count as a change. A
// failed row does not stop the others: 0 means that a row was not written although memory holds
// its id. The state is saved once, after the loop.
int AddIds(IMessengerDB* db, IdSetView set, const std::vector<Hux::CStringW>& ids) {
  if (ids.empty()) return 1;
  if (!db) return 0;
  bool ok = true;
  for (const auto& id : ids) {
    if (id.IsEmpty() || Holds(set.ids, id)) continue;
    set.ids.push_back(id);
    MarkLocalChange(set.sync, Hux::Time::Now());
    // A new edit gives a set that counts its pushes a fresh count, so refusals of an earlier push
    // do not weigh on this one.
    if (set.countsPushes) set.sync.pushCount = 0;
    // The database call stands before ok on purpose: with ok first, one failure would
    // short-circuit and the remaining ids would not be written.
    ok = (db->*set.add)(id) && ok;
  }
  (db->*set.saveState)(set.sync.state);
  return ok ? 1 : 0;
}

// Ids not in the set are skipped without marking a change. An empty list is left to the callers,
// because set C answers it differently from A and B.
int RemoveIds(IMessengerDB* db, IdSetView set, const std::vector<Hux::CStringW>& ids) {
  if (!db) return 0;
  bool ok = true;
  for (const auto& id : ids) {
    auto it = std::find(set.ids.begin(), set.ids.end(), id);
    if (it == set.ids.end()) continue;
    set.ids.erase(it);
    MarkLocalChange(set.sync, Hux::Time::Now());
    if (set.countsPushes) set.sync.pushCount = 0;
    ok = (db->*set.remove)(id) && ok;
  }
  (db->*set.saveState)(set.sync.state);
  return ok ? 1 : 0;
}

// ApplyFetch stands first in the condition, so the fetch takes effect in memory even without a
// database. When it returns false, no row is touched.
void OnFetched(IMessengerDB* db, IdSetView set, int code, const std::vector<Hux::CStringW>& serverIds) {
  if (!ApplyFetch(set.sync, code, set.ids, serverIds) || !db) return;
  for (const auto& id : serverIds) (db->*set.add)(id);
  (db->*set.saveState)(set.sync.state);
}

// The push result is applied before the database is tested, so the state in memory moves on
// without one. The state row is written only when ApplyPushResult reports that there is something
// to save.
void OnPushed(IMessengerDB* db, IdSetView set, int code) {
  // Set C's failed pushes are retried by its gate; the others wait for the next edit.
  if (ApplyPushResult(set.sync, code, set.countsPushes) && db) (db->*set.saveState)(set.sync.state);
}

}  // namespace

int CKeluMessengerData::IsInIdSetA(const Hux::CStringW& id) const { return !id.IsEmpty() && Holds(idSetA_, id); }
int CKeluMessengerData::IsInIdSetB(const Hux::CStringW& id) const { return !id.IsEmpty() && Holds(idSetB_, id); }
int CKeluMessengerData::IsInIdSetC(const Hux::CStringW& id) const { return !id.IsEmpty() && Holds(idSetC_, id); }
int CKeluMessengerData::IsSessionMarked(const Hux::CStringW& id) const {
  return !id.IsEmpty() && Holds(sessionMarks_, id);
}

// The order of outs must be that of fiveValues_, with the kind at place 0, a place
// OnFiveValueSettingFetched also relies on. Null outputs are skipped.
int CKeluMessengerData::GetFiveValueSetting(int* kind, int* a, int* b, int* d, int* e) const {
  int* outs[] = {kind, a, b, d, e};
  for (size_t i = 0; i < 5; ++i)
    if (outs[i]) *outs[i] = fiveValues_[i];
  return 1;
}

int CKeluMessengerData::AddToIdSetA(const std::vector<Hux::CStringW>& ids) { return AddIds(db_, SetA(), ids); }
int CKeluMessengerData::AddToIdSetB(const std::vector<Hux::CStringW>& ids) { return AddIds(db_, SetB(), ids); }
int CKeluMessengerData::AddToIdSetC(const std::vector<Hux::CStringW>& ids) { return AddIds(db_, SetC(), ids); }

int CKeluMessengerData::RemoveFromIdSetA(const std::vector<Hux::CStringW>& ids) {
  if (ids.empty()) return 1;
  return RemoveIds(db_, SetA(), ids);
}
int CKeluMessengerData::RemoveFromIdSetB(const std::vector<Hux::CStringW>& ids) {
  if (ids.empty()) return 1;
  return RemoveIds(db_, SetB(), ids);
}
int CKeluMessengerData::RemoveFromIdSetC(const std::vector<Hux::CStringW>& ids) {
  // An empty list gives 0 here, while sets A and B answer 1.
  if (ids.empty()) return 0;
  return RemoveIds(db_, SetC(), ids);
}

// Memory is emptied whatever the database answers, whereas ClearIdSetC empties it only after the
// rows are gone. Neither of the two touches the sync state.
int CKeluMessengerData::ClearIdSetB() {
  if (!db_) return 0;
  idSetB_.clear();
  return db_->ClearIdSetB();
}

int CKeluMessengerData::ClearIdSetC() {
  if (!db_ || !db_->ClearIdSetC()) return 0;
  idSetC_.clear();
  return 1;
}

// New marks only wait in addedMarks_: IsSessionMarked stays false for them until
// OnSessionMarksChanged gets the answer that names them. The check looks at confirmed marks alone,
// so an id added twice before the answer waits twice.
int CKeluMessengerData::AddSessionMarks(const std::vector<Hux::CStringW>& ids) {
  if (ids.empty()) return 1;
  if (!db_) return 0;
  for (const auto& id : ids) {
    if (id.IsEmpty() || Holds(sessionMarks_, id)) continue;
    addedMarks_.push_back(id);
    MarkLocalChange(sync_.marks, Hux::Time::Now());
  }
  db_->SaveSessionMarkState(sync_.marks.state);
  return 1;
}

// A mark to be removed stays in sessionMarks_ until the answer confirms it, and only ids marked
// now are queued. An empty list returns 0, unlike in AddSessionMarks.
int CKeluMessengerData::RemoveSessionMarks(const std::vector<Hux::CStringW>& ids) {
  if (ids.empty() || !db_) return 0;
  for (const auto& id : ids) {
    if (!Holds(sessionMarks_, id)) continue;
    removedMarks_.push_back(id);
    MarkLocalChange(sync_.marks, Hux::Time::Now());
  }
  db_->SaveSessionMarkState(sync_.marks.state);
  return 1;
}

// Unlike RemoveSessionMarks, this takes the mark away at once, in memory and in the database, and
// queues the removal as well. The id must not refer to an element of sessionMarks_, because it is
// still read after the erase.
int CKeluMessengerData::DropSessionMark(const Hux::CStringW& id) {
  auto it = std::find(sessionMarks_.begin(), sessionMarks_.end(), id);
  if (id.IsEmpty() || it == sessionMarks_.end() || !db_) return 0;
  sessionMarks_.erase(it);
  db_->RemoveSessionMark(id);
  // The server's list follows at the next write, so a later fetch does not bring the mark back.
  if (!Holds(removedMarks_, id)) removedMarks_.push_back(id);
  MarkLocalChange(sync_.marks, Hux::Time::Now());
  db_->SaveSessionMarkState(sync_.marks.state);
  return 1;
}

// The values are saved first, so a refused save changes nothing in memory. Saving the same five
// values again rewrites the row but marks no local change.
int CKeluMessengerData::SetFiveValueSetting(int kind, int a, int b, int d, int e) {
  if (!db_ || !db_->SaveFiveValues(kind, a, b, d, e)) return 0;
  std::array<int, 5> values{kind, a, b, d, e};
  if (values != fiveValues_) {
    fiveValues_ = values;
    MarkLocalChange(sync_.five, Hux::Time::Now());
  }
  return 1;
}

int CKeluMessengerData::CanFetchIdSetB(Hux::Time now) { return AllowFetch(sync_.b, now, kIdSetGateSeconds); }
int CKeluMessengerData::CanPushIdSetB(Hux::Time now) { return AllowPush(sync_.b, now, kIdSetGateSeconds, false); }
int CKeluMessengerData::CanFetchIdSetC(Hux::Time now) { return AllowFetch(sync_.c, now, kIdSetGateSeconds); }
// The last argument is true for set C alone and has to agree with the countsPushes value that SetC
// gives.
int CKeluMessengerData::CanPushIdSetC(Hux::Time now) { return AllowPush(sync_.c, now, kIdSetGateSeconds, true); }
int CKeluMessengerData::CanFetchSessionMarks(Hux::Time now) {
  return AllowFetch(sync_.marks, now, kSessionMarkGateSeconds);
}
int CKeluMessengerData::CanPushSessionMarks(Hux::Time now) {
  return AllowPush(sync_.marks, now, kSessionMarkGateSeconds, false);
}

void CKeluMessengerData::OnIdSetAFetched(int code, const std::vector<Hux::CStringW>& ids) {
  OnFetched(db_, SetA(), code, ids);
}
void CKeluMessengerData::OnIdSetBFetched(int code, const std::vector<Hux::CStringW>& ids) {
  OnFetched(db_, SetB(), code, ids);
}
void CKeluMessengerData::OnIdSetCFetched(int code, const std::vector<Hux::CStringW>& ids) {
  OnFetched(db_, SetC(), code, ids);
}
void CKeluMessengerData::OnIdSetAResult(int code) { OnPushed(db_, SetA(), code); }
void CKeluMessengerData::OnIdSetBResult(int code) { OnPushed(db_, SetB(), code); }
void CKeluMessengerData::OnIdSetCResult(int code) { OnPushed(db_, SetC(), code); }

// An accepted fetch replaces the stored marks as a whole: the rows are cleared and written anew
// from the server's list. Marks still waiting in addedMarks_ and removedMarks_ are left alone.
void CKeluMessengerData::OnSessionMarksFetched(int code, const std::vector<Hux::CStringW>& marks) {
  if (!ApplyFetch(sync_.marks, code, sessionMarks_, marks) || !db_) return;
  db_->ClearSessionMarks();
  for (const auto& id : marks) db_->AddSessionMark(id);
  db_->SaveSessionMarkState(sync_.marks.state);
}

// Moves the pending ids that the answer names to `confirmed`; the others stay pending.
static void TakeAnswered(std::vector<Hux::CStringW>& pending, const std::vector<Hux::CStringW>& answered,
                         std::vector<Hux::CStringW>& confirmed) {
  // The partition puts the unanswered ids in front, in their old order, and kept points to the
  // first answered one. With a, b, c pending and b answered, the list becomes a, c, b; b goes to
  // confirmed, replacing its former content, and a, c stay pending.
  auto kept = std::stable_partition(pending.begin(), pending.end(),
                                    [&](const Hux::CStringW& id) { return !Holds(answered, id); });
  confirmed.assign(kept, pending.end());
  pending.erase(kept, pending.end());
}

void CKeluMessengerData::OnSessionMarksChanged(int code, const std::vector<Hux::CStringW>& answeredAdds,
                                               const std::vector<Hux::CStringW>& answeredRemovals,
                                               std::vector<Hux::CStringW>& added, std::vector<Hux::CStringW>& removed) {
  // On a failure the pending lists and the outputs stay untouched, so the ids are still there for
  // a later push.
  if (code != 0) return;
  // A push goes out as an add and a removal, each answered on its own: one answer says nothing of the other.
  TakeAnswered(addedMarks_, answeredAdds, added);
  TakeAnswered(removedMarks_, answeredRemovals, removed);
  // The push counts as done only when both lists are empty. While an add is answered but a removal
  // still waits, the short circuit skips ApplyPushResult and the state does not move.
  const bool changed = addedMarks_.empty() && removedMarks_.empty() && ApplyPushResult(sync_.marks, code, false);
  for (const auto& id : added) {
    // An id that was queued twice is also confirmed twice; this check lists it only once.
    if (Holds(sessionMarks_, id)) continue;
    sessionMarks_.push_back(id);
    if (db_) db_->AddSessionMark(id);
  }
  for (const auto& id : removed) {
    auto it = std::find(sessionMarks_.begin(), sessionMarks_.end(), id);
    if (it == sessionMarks_.end()) continue;
    sessionMarks_.erase(it);
    if (db_) db_->RemoveSessionMark(id);
  }
  if (changed && db_) db_->SaveSessionMarkState(sync_.marks.state);
}

// The outputs are appended to, not emptied first, and receive only ids whose mark really changed:
// an add of a held mark or a removal of a missing one is passed over. The sync state is not
// altered.
void CKeluMessengerData::OnSessionMarkRecord(const SessionMarkChange& change, std::vector<Hux::CStringW>& added,
                                             std::vector<Hux::CStringW>& removed) {
  // Out of step, the next fetch reconciles instead.
  if (change.ids.empty() || sync_.marks.state != 1 || !db_) return;
  for (const auto& id : change.ids) {
    auto it = std::find(sessionMarks_.begin(), sessionMarks_.end(), id);
    if (change.remove) {
      if (it == sessionMarks_.end()) continue;
      sessionMarks_.erase(it);
      removed.push_back(id);
      db_->RemoveSessionMark(id);
    } else if (it == sessionMarks_.end()) {
      sessionMarks_.push_back(id);
      added.push_back(id);
      db_->AddSessionMark(id);
    }
  }
}

void CKeluMessengerData::OnFiveValueSettingFetched(int code, int kind) {
  if (code != 0) return;
  bool kindChanged = kind != fiveValues_[0];
  fiveValues_[0] = kind;
  // The server reports only the kind, so the next two values are derived from it: 0 for kinds 1, 4
  // and 5, and 1 for kind 2. Other kinds leave them as they are.
  if (kind == 1 || kind == 4 || kind == 5) fiveValues_[1] = fiveValues_[2] = 0;
  if (kind == 2) fiveValues_[1] = fiveValues_[2] = 1;
  int before = sync_.five.state;
  // States 0 and 1 become 1, states 2 and 3 become 2. If the kind is the same and the state was
  // already 1 or 2, nothing is written; a state of 3 turns into 2 and is saved even for an
  // unchanged kind.
  if (before == 0 || before == 1) sync_.five.state = 1;
  if (before == 2 || before == 3) sync_.five.state = 2;
  if ((!kindChanged && sync_.five.state == before) || !db_) return;
  if (kind == 1 || kind == 4 || kind == 5) db_->SaveFiveValues(kind, 0, 0, 0, 0);
  if (kind == 2) db_->SaveFiveValues(kind, 1, 1, 0, 0);
  db_->SaveFiveValuesState(sync_.five.state);
}

void CKeluMessengerData::OnFiveValueSettingResult(int code) {
  if (ApplyPushResult(sync_.five, code, false) && db_) db_->SaveFiveValuesState(sync_.five.state);
}

// A view ties a list to its sync record and to the database methods for it, so that one AddIds,
// RemoveIds, OnFetched and OnPushed serve all three sets. Each part must belong to the same set,
// or edits of one are stored under another.
IdSetView CKeluMessengerData::SetA() {
  return {idSetA_, sync_.a, &IMessengerDB::AddToIdSetA, &IMessengerDB::RemoveFromIdSetA, &IMessengerDB::SaveIdSetAState,
          false};
}
IdSetView CKeluMessengerData::SetB() {
  return {idSetB_, sync_.b, &IMessengerDB::AddToIdSetB, &IMessengerDB::RemoveFromIdSetB, &IMessengerDB::SaveIdSetBState,
          false};
}
IdSetView CKeluMessengerData::SetC() {
  return {idSetC_, sync_.c, &IMessengerDB::AddToIdSetC, &IMessengerDB::RemoveFromIdSetC, &IMessengerDB::SaveIdSetCState,
          true};
}

}  // namespace ns_kelu_messager

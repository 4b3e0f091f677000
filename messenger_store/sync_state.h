#pragma once
// The sync state of one server-kept list (an id set, the session marks, the five-value setting): the
// state number, the times the fetch and push gates last allowed, the last local change and, for the
// set whose pushes are counted, the pushes since that change.
//
// States: 0 not fetched since open, 1 in step, 2 local changes not yet accepted, 3 changes before the
// first fetch.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"

class IMessengerDB;

namespace ns_kelu_messager {

struct SyncState {
  int state = 0;
  Hux::Time fetchTime;
  Hux::Time pushTime;
  Hux::Time changeTime;
  uint32_t pushCount = 0;
};

// One id set of the data store with its database operations; set C counts its pushes.
struct IdSetView {
  std::vector<Hux::CStringW>& ids;
  SyncState& sync;
  int (IMessengerDB::*add)(const Hux::CStringW&);
  int (IMessengerDB::*remove)(const Hux::CStringW&);
  int (IMessengerDB::*saveState)(int);
  bool countsPushes;
};

// Sync states of the data store's server-kept lists.
struct SyncStates {
  SyncState a, b, c, marks, five;
};

// One change of the session marks announced by the server.
struct SessionMarkChange {
  std::vector<Hux::CStringW> ids;
  int remove = 0;
};

// Minimum spacing of the gates, in seconds.
constexpr int64_t kIdSetGateSeconds = 10;
constexpr int64_t kSessionMarkGateSeconds = 5;
// Counted pushes allowed per local change are those while the count is not above this.
constexpr uint32_t kMaxCountedPushes = 5;

// A local edit: the change time is now, and the state says changes are pending.
void MarkLocalChange(SyncState& sync, Hux::Time now);
// Fetch gate: allowed in states 0 and 3, spaced from the last allowed fetch (a clock set back allows).
int AllowFetch(SyncState& sync, Hux::Time now, int64_t spacingSeconds);
// Push gate: allowed in state 2; counted pushes stop above kMaxCountedPushes when asked to count.
int AllowPush(SyncState& sync, Hux::Time now, int64_t spacingSeconds, bool counted);
// A fetched list: replaces the ids in step, merges them over pending changes. True when the state changed.
bool ApplyFetch(SyncState& sync, int code, std::vector<Hux::CStringW>& ids,
                const std::vector<Hux::CStringW>& serverIds);
// A push outcome; an error sets state 2 unless errors are ignored. True when the state changed.
bool ApplyPushResult(SyncState& sync, int code, bool ignoreErrors);

}  // namespace ns_kelu_messager

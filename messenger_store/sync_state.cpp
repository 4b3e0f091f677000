/*
 * Moves a SyncState between its four states as edits, fetches and push results come in, and
 * decides whether the next fetch or push may go out. The Allow calls are more than questions: a
 * yes stamps the time, so the caller must then really send.
 */
#include "messenger_store/sync_state.h"

#include <algorithm>

namespace ns_kelu_messager {

namespace {

// Whether a gate last opened at `last` may open again at `now`.
bool Spaced(const Hux::Time& last, Hux::Time now, int64_t spacingSeconds) {
  if (last.is_null()) return true;
  int64_t elapsed = (now - last).InSeconds();
  return elapsed < 0 || elapsed >= spacingSeconds;
}

}  // namespace

void MarkLocalChange(SyncState& sync, Hux::Time now) {
  sync.changeTime = now;
  if (sync.state == 0) {
    sync.state = 3;
  } else if (sync.state == 1 || sync.state == 2) {
    sync.state = 2;
  }
}

int AllowFetch(SyncState& sync, Hux::Time now, int64_t spacingSeconds) {
  if (sync.state != 0 && sync.state != 3) return 0;
  if (!Spaced(sync.fetchTime, now, spacingSeconds)) return 0;
  sync.fetchTime = now;
  return 1;
}

int AllowPush(SyncState& sync, Hux::Time now, int64_t spacingSeconds, bool counted) {
  if (sync.state != 2) return 0;
  // The first counted push sets the time without raising the count, so six more can follow: counts
  // 0 to 5 pass the test below.
  if (counted && sync.pushTime.is_null()) {
    sync.pushTime = now;
    return 1;
  }
  if (!Spaced(sync.pushTime, now, spacingSeconds)) return 0;
  if (counted) {
    if (sync.pushCount > kMaxCountedPushes) return 0;
    ++sync.pushCount;
  }
  sync.pushTime = now;
  return 1;
}

bool ApplyFetch(SyncState& sync, int code, std::vector<Hux::CStringW>& ids,
                const std::vector<Hux::CStringW>& serverIds) {
  if (code != 0) return false;
  int before = sync.state;
  if (before == 0 || before == 1) {
    ids = serverIds;
    sync.state = 1;
  } else if (before == 2 || before == 3) {
    sync.state = 2;
    // With a and b held and b and c fetched, the result is a, b, c.
    for (const auto& id : serverIds)
      if (!id.IsEmpty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return sync.state != before;
}

bool ApplyPushResult(SyncState& sync, int code, bool ignoreErrors) {
  int before = sync.state;
  if (code != 0) {
    if (!ignoreErrors) sync.state = 2;
    return sync.state != before;
  }
  if (before == 0 || before == 1) {
    sync.state = 1;
  } else if (before == 2) {
    // An edit made after the push went out was not part of it, so state 2 stays and another push
    // can follow.
    bool editedAfterPush = !sync.changeTime.is_null() && !sync.pushTime.is_null() && sync.changeTime > sync.pushTime;
    if (!editedAfterPush) sync.state = 1;
  }
  return sync.state != before;
}

}  // namespace ns_kelu_messager

#pragma once
// Numbers shared by every sync service: sync type ids, change operations and per-change results.

#include <cstdint>

namespace ns_kelu_syncer {

constexpr int32_t kSyncTypeSticker = 1;
constexpr int32_t kSyncTypeCallHistory = 2;
constexpr int32_t kSyncTypeMarkUnread = 3;
constexpr int32_t kSyncTypeMucNotify = 5;
constexpr int32_t kSyncTypeOverallConfig = 8;
constexpr int32_t kSyncTypeDnd = 9;
constexpr int32_t kSyncTypeSnooze = 10;
constexpr int32_t kSyncTypeInCall = 11;
constexpr int32_t kSyncTypeDndNow = 12;

// Operations of a change.
constexpr int32_t kSyncOpAdd = 1;
constexpr int32_t kSyncOpUpdate = 2;
constexpr int32_t kSyncOpDelete = 3;

// What a service answers for one applied change.
constexpr int32_t kChangeApplied = 1;
constexpr int32_t kChangeFailed = 2;  // also: an operation the service does not handle
constexpr int32_t kChangeNotLoaded = 3;
constexpr int32_t kChangeNoState = 4;

// States of a service's sync state.
constexpr int32_t kSyncStateNew = 0;
constexpr int32_t kSyncStateInStep = 1;
constexpr int32_t kSyncStatePending = 2;
constexpr int32_t kSyncStateChangedBeforeFetch = 3;

}  // namespace ns_kelu_syncer

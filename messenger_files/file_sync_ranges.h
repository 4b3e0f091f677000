#pragma once
// The fetched spans of a sync key: merged so that stored spans never overlap or touch, every change
// written through the sink, and the next page anchors worked out from them.

#include <cstdint>
#include <vector>

#include "messenger_files/file_sync_records.h"

namespace ns_kelu_messager {

class FileInfoSyncDataSink;

// (the current whole second since 1970, plus 1) x 1000.
int64_t NowPlusOneSecondMs();

// The list becomes the entry's ranges; the one ending last becomes current.
void PickNewestRange(FileSyncPendingEntry& entry, const std::vector<HistoryRange>& ranges);

// 1 when the range is known or merged (or, for a new one, the sink's store result); 0 without a sink
// or for an invalid range.
int MergeIntoEntry(FileInfoSyncDataSink* sink, FileSyncPendingEntry& entry, const HistoryRange& range);

// 1 with the anchor to fetch newer files from; 0 when nothing newer is due.
int NextForwardAnchor(FileSyncPendingEntry& entry, int64_t& anchor);
// 1 with the anchor to fetch older files from; 0 when the entry is complete.
int NextBackwardAnchor(const FileSyncPendingEntry& entry, int64_t& anchor);

}  // namespace ns_kelu_messager

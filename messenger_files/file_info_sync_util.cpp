/*
 * Tracks requests for file information from sending to answer and remembers which spans of time
 * have been fetched for each sync key. SendSyncRequest files the record in pending_ under its
 * request id, and OnSyncResult looks it up there, turns the reply into items, merges the covered
 * span into the key's entry and hands the items to the sink. SyncForward and SyncBackward read the
 * same entries to choose the next anchor. Init has to supply the sink and a non-empty own jid
 * before a request can go out.
 */
#include "messenger_files/file_info_sync_util.h"

#include <limits>
#include <optional>
#include <vector>

#include "hux/time.h"
#include "messenger_files/file_info_sync_sink.h"
#include "messenger_files/file_sync_ranges.h"

namespace ns_kelu_messager {
namespace {

// Shares may come in any order, so all are scanned; an item without shares gives nullopt rather
// than a time of 0, which would win every comparison.
std::optional<int64_t> EarliestShareTime(const FileSyncItem& item) {
  std::optional<int64_t> earliest;
  for (const FileSyncShare& share : item.shares) {
    if (!earliest || share.shareTime < *earliest) earliest = share.shareTime;
  }
  return earliest;
}

// An item without shares has no time and is never the smaller one.
bool IsEarlier(const std::optional<int64_t>& a, const std::optional<int64_t>& b) { return a && (!b || *a < *b); }

// Null infos are dropped, so a reply holding nothing else yields an empty list and is handled like
// an empty answer.
std::vector<FileSyncItem> ItemsOfReply(const FileSyncReply& reply) {
  std::vector<FileSyncItem> items;
  for (const auto& [fileId, info] : reply) {
    if (!info) continue;
    FileSyncItem item;
    item.fileId = fileId;
    item.ownerJid = info->GetOwnerJid();
    item.text2 = info->GetText2();
    item.text3 = info->GetText3();
    item.value = info->GetValue();
    item.itemTime = info->GetItemTime();
    item.secondTime = info->GetSecondTime();
    item.shares = info->GetShares();
    item.attributes = info->GetAttributes();
    item.fileSize = info->GetFileSize();
    item.flags = info->GetFlags();
    items.push_back(std::move(item));
  }
  return items;
}

// The start of the span an answer covers; nullopt when the answer gives none.
std::optional<int64_t> SpanStartOfAnswer(const FileSyncRecord& record, const Hux::CStringW& ownJid,
                                         const std::vector<FileSyncItem>& items) {
  // Items must not be empty, since two of the cases read items.front(). Each kind dates an item by
  // the time its list is about: the item's own time, its earliest share, or its shares to one
  // session.
  switch (record.kind) {
    case kFileSyncOwnerFiles: {
      int64_t smallest = items.front().itemTime;
      for (const FileSyncItem& item : items) smallest = std::min(smallest, item.itemTime);
      return smallest;
    }
    case kFileSyncSharedWithMe: {
      // The first item may have no shares and leave this unset; IsEarlier then lets the first item
      // with a time replace it.
      std::optional<int64_t> chosen = EarliestShareTime(items.front());
      for (size_t i = 1; i < items.size(); ++i) {
        const std::optional<int64_t> time = EarliestShareTime(items[i]);
        if (IsEarlier(time, chosen)) chosen = time;
      }
      return chosen;
    }
    case kFileSyncGroupFiles: {
      // Share times are compared in milliseconds, hence the factor 1000. Shares to other sessions,
      // and those not before the current time, do not move the start.
      const int64_t nowMs = Hux::Time::Now().ToTimeT() * int64_t{1000};
      std::optional<int64_t> smallest;
      for (const FileSyncItem& item : items) {
        for (const FileSyncShare& share : item.shares) {
          if (share.sessionId == record.id && share.shareTime < nowMs && (!smallest || share.shareTime < *smallest)) {
            smallest = share.shareTime;
          }
        }
      }
      return smallest;
    }
    case kFileSyncAllFiles: {
      // Own files are dated by their item time, files of others by their earliest share. If no
      // item has a time the result stays unset and OnSyncResult merges no span.
      std::optional<int64_t> chosen;
      bool first = true;
      for (const FileSyncItem& item : items) {
        const std::optional<int64_t> time =
            item.ownerJid == ownJid ? std::optional<int64_t>(item.itemTime) : EarliestShareTime(item);
        if (first || IsEarlier(time, chosen)) chosen = time;
        first = false;
      }
      return chosen;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

Hux::CStringW GetSyncKey(const FileSyncRecord& record) {
  Hux::CStringW key;
  switch (record.kind) {
    case kFileSyncOwnerFiles:
      key = record.ownJid;
      break;
    case kFileSyncSharedWithMe:
      key = u"files_shared_with_me";
      break;
    case kFileSyncGroupFiles:
      key = record.id;
      break;
    case kFileSyncAllFiles:
      key = u"list_all_files";
      break;
    case kFileSyncPrivateStickers:
      key = u"fetch_private_stickers";
      break;
    case kFileSyncOneFile20:
    case kFileSyncOneFile21:
    case kFileSyncOneFile22:
    case kFileSyncOneFile23:
      key = record.secondId;
      break;
    default:
      break;
  }
  // A key without its id would gather the spans of unrelated requests.
  if (key.IsEmpty()) return key;
  // Own jid "me" with the extensions png and gif gives "me;png;gif". The order counts: gif before
  // png makes a different key with its own spans.
  for (const Hux::CStringW& extension : record.extensions) {
    key += u";";
    key += extension;
  }
  return key;
}

FileInfoSyncUtil::FileInfoSyncUtil() = default;
FileInfoSyncUtil::~FileInfoSyncUtil() = default;

void FileInfoSyncUtil::Init(FileInfoSyncDataSink* sink, const Hux::CStringW& ownJid) {
  sink_ = sink;
  // An empty jid keeps the one set earlier, while the sink is replaced in either case.
  if (!ownJid.IsEmpty()) ownJid_ = ownJid;
}

int FileInfoSyncUtil::SendSyncRequest(FileSyncRecord& record, Hux::CStringW& requestId, int& busy) {
  if (!sink_) return 0;
  // Has to be set before GetSyncKey runs, because the key of an owner-files record is this jid.
  record.ownJid = ownJid_;
  if (record.ownJid.IsEmpty()) return 0;
  if (GetSyncKey(record).IsEmpty()) return 0;
  busy = 0;
  const int result = sink_->RequestFileInfoSync(record, requestId);
  record.requestId = requestId;
  // Only a request that was sent is kept, with its request id already in the record, so that
  // OnSyncResult can match the answer.
  if (result) pending_.emplace(requestId, record);
  return result;
}

int FileInfoSyncUtil::OnSyncResult(const Hux::CStringW& requestId, int32_t errorCode, const FileSyncReply& reply) {
  if (!sink_ || requestId.IsEmpty()) return 0;
  auto pending = pending_.find(requestId);
  if (pending == pending_.end()) return 0;
  // A copy, so the record handed to the sink stays valid even if pending_ changes during the
  // callback.
  const FileSyncRecord record = pending->second;
  if (errorCode != 0) {
    sink_->OnFileInfoSyncFailed(record, errorCode);
    return 1;
  }
  if (record.kind == kFileSyncKindUnset) return 0;
  const std::vector<FileSyncItem> items = ItemsOfReply(reply);
  const Hux::CStringW key = GetSyncKey(record);
  // This range test relies on the list kinds lying together in the enum, with owner files first
  // and all files last.
  const bool listKind = record.kind >= kFileSyncOwnerFiles && record.kind <= kFileSyncAllFiles;
  if (!items.empty()) {
    if (listKind) {
      const std::optional<int64_t> start = SpanStartOfAnswer(record, ownJid_, items);
      if (!start) return 0;
      // The span runs from the oldest time in the answer up to the anchor asked for: anchor 5000
      // with items back to 3000 gives 3000 to 5000.
      HistoryRange range;
      range.start = *start;
      range.end = record.anchor;
      MergeRange(key, range, 0);
    } else if (record.kind != kFileSyncPrivateStickers &&
               !(record.kind >= kFileSyncOneFile20 && record.kind <= kFileSyncOneFile23)) {
      return 0;
    }
  } else if (listKind) {
    // An empty list answer adds no span and only marks the key complete; a later answer with items
    // sets the mark back to 0 through MergeRange.
    MarkComplete(key);
  }
  const int result = sink_->OnFileInfoSyncReply(record, items);
  pending_.erase(requestId);
  return result;
}

// Stored spans are loaded once, when the key is first used; later calls return the same entry. The
// map holds pointers, so the returned reference stays valid when other keys are added.
FileSyncPendingEntry& FileInfoSyncUtil::GetOrCreateEntry(const Hux::CStringW& key) {
  auto& slot = entries_[key];
  if (!slot) {
    slot = std::make_unique<FileSyncPendingEntry>();
    slot->key = key;
    std::vector<HistoryRange> stored;
    if (sink_) sink_->LoadFileSyncRanges(*slot, stored);
    PickNewestRange(*slot, stored);
  }
  return *slot;
}

int FileInfoSyncUtil::MergeRange(const Hux::CStringW& key, const HistoryRange& range, int32_t complete) {
  FileSyncPendingEntry& entry = GetOrCreateEntry(key);
  entry.complete = complete;
  return MergeIntoEntry(sink_, entry, range);
}

void FileInfoSyncUtil::MarkComplete(const Hux::CStringW& key) { GetOrCreateEntry(key).complete = 1; }

// Asking for an anchor creates and loads the key's entry if there is none yet.
int FileInfoSyncUtil::SyncForward(const Hux::CStringW& key, int64_t& anchor) {
  if (!sink_ || key.IsEmpty()) return 0;
  return NextForwardAnchor(GetOrCreateEntry(key), anchor);
}

int FileInfoSyncUtil::SyncBackward(const Hux::CStringW& key, int64_t& anchor) {
  if (!sink_ || key.IsEmpty()) return 0;
  return NextBackwardAnchor(GetOrCreateEntry(key), anchor);
}

}  // namespace ns_kelu_messager

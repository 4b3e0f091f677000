/*
 * Stands in for the messenger on the far side of the file sync code, keeping what it is given in
 * public members. Range writes change the stored lists and add a line to the log, so a test can
 * check both the final state and the order of the writes. The two accept flags and the reply
 * result let a test choose the answers.
 */
#pragma once
// A recording file-information sink: stores ranges per key like the messenger database, hands out
// request ids, and logs every call.

#include <map>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "messenger_files/file_info_sync_sink.h"

namespace ns_kelu_messager {

inline std::string Utf8(const Hux::CStringW& text) { return std::string(text.str().begin(), text.str().end()); }

// Widens byte by byte, so the input has to be ASCII.
inline Hux::CStringW Wide(const std::string& ascii) {
  return Hux::CStringW(std::u16string(ascii.begin(), ascii.end()));
}

// Gives for example "2:[300,400]". The tests use the id -1 for a range that has not been stored
// yet.
inline std::string RangeText(const HistoryRange& r) {
  return std::to_string(r.id) + ":[" + std::to_string(r.start) + "," + std::to_string(r.end) + "]";
}

class RecordingSyncSink : public FileInfoSyncDataSink {
 public:
  int RequestFileInfoSync(const FileSyncRecord& record, Hux::CStringW& requestId) override {
    // Recorded before the refusal check, so a refused request counts as well: after one refusal
    // the next accepted id is req-2.
    sent.push_back(record);
    if (!acceptRequests) return 0;
    requestId = Wide("req-" + std::to_string(sent.size()));
    return 1;
  }
  void OnFileInfoSyncFailed(const FileSyncRecord& record, int32_t errorCode) override {
    failures.emplace_back(record.requestId, errorCode);
  }
  int OnFileInfoSyncReply(const FileSyncRecord& record, const std::vector<FileSyncItem>& items) override {
    replies.emplace_back(record, items);
    return replyResult;
  }
  int LoadFileSyncRanges(const FileSyncPendingEntry& entry, std::vector<HistoryRange>& out) override {
    // An unknown key gives an empty list and still answers 1.
    out = stored[entry.key];
    return 1;
  }
  int InsertFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range, HistoryRange& out) override {
    // Logged before the refusal check, with the id the range came with, so a failed insert also
    // leaves its line.
    log.push_back("add " + RangeText(range));
    if (!acceptInserts) return 0;
    out = range;
    // The id is given here and goes to both the caller and the stored copy, which later updates
    // and deletes are matched by.
    out.id = nextId++;
    stored[entry.key].push_back(out);
    return 1;
  }
  int DeleteFileSyncRanges(const FileSyncPendingEntry& entry, const std::vector<HistoryRange>& ranges) override {
    for (const HistoryRange& r : ranges) {
      log.push_back("delete " + RangeText(r));
      auto& list = stored[entry.key];
      // Only the id decides what is erased; the bounds passed in matter for the log alone.
      std::erase_if(list, [&](const HistoryRange& s) { return s.id == r.id; });
    }
    return 1;
  }
  int UpdateFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range) override {
    log.push_back("update " + RangeText(range));
    for (HistoryRange& s : stored[entry.key]) {
      if (s.id == range.id) s = range;
    }
    return 1;
  }

  std::vector<FileSyncRecord> sent;
  std::vector<std::pair<Hux::CStringW, int32_t>> failures;
  std::vector<std::pair<FileSyncRecord, std::vector<FileSyncItem>>> replies;
  std::map<Hux::CStringW, std::vector<HistoryRange>> stored;
  std::vector<std::string> log;
  bool acceptRequests = true;
  bool acceptInserts = true;
  int replyResult = 1;
  int32_t nextId = 1;
};

}  // namespace ns_kelu_messager

#pragma once
// The records of the file-information sync: what callers ask for, what is sent and remembered, one
// file of an answer, and a span of server time already fetched.

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// Sync kinds.
inline constexpr int32_t kFileSyncOwnerFiles = 0;
inline constexpr int32_t kFileSyncSharedWithMe = 1;
inline constexpr int32_t kFileSyncGroupFiles = 2;
inline constexpr int32_t kFileSyncAllFiles = 3;
inline constexpr int32_t kFileSyncPrivateStickers = 4;
inline constexpr int32_t kFileSyncOneFile20 = 20;
inline constexpr int32_t kFileSyncOneFile21 = 21;
inline constexpr int32_t kFileSyncOneFile22 = 22;
inline constexpr int32_t kFileSyncOneFile23 = 23;
inline constexpr int32_t kFileSyncKindUnset = 1024;

struct FileSyncRequest {
  int32_t kind = kFileSyncKindUnset;
  int32_t throttleClass = 0;  // kind 22 only
  Hux::CStringW id;
  std::set<int32_t> types;
  int32_t count = 0;
  int64_t anchor = 0;  // milliseconds since 1970; files at or before it
  Hux::CStringW secondId;

  bool IsValid() const { return count >= 0 && kind != kFileSyncKindUnset; }
};

struct FileSyncRecord {
  Hux::CStringW requestId;
  int32_t kind = kFileSyncKindUnset;
  Hux::CStringW id;
  Hux::CStringW ownJid;
  int32_t count = 0;
  int64_t anchor = 0;
  std::set<Hux::CStringW> extensions;
  Hux::CStringW secondId;
};

struct FileSyncShare {
  Hux::CStringW sessionId;
  int64_t shareTime = 0;  // ms
};

struct FileSyncItem {
  Hux::CStringW fileId;
  Hux::CStringW ownerJid;
  Hux::CStringW text2;
  Hux::CStringW text3;
  int32_t value = 0;
  int64_t itemTime = 0;    // ms
  int64_t secondTime = 0;  // ms
  std::vector<FileSyncShare> shares;
  std::vector<std::pair<Hux::CStringW, int32_t>> attributes;  // (text, attribute code 1 to 6)
  int64_t fileSize = 0;
  uint64_t flags = 0;  // bit 0 file, bit 1 image, bit 4 sticker
};

// A span of server time, milliseconds since 1970; id -1 until stored.
struct HistoryRange {
  int32_t id = -1;
  int64_t start = 0;
  int64_t end = 0;

  bool IsValid() const { return start != 0 && end != 0 && start < end; }
  bool operator==(const HistoryRange&) const = default;
};

// The fetched spans of one sync key.
struct FileSyncPendingEntry {
  Hux::CStringW key;
  HistoryRange current;
  std::vector<HistoryRange> ranges;
  int32_t complete = 0;  // 1: the server has nothing older
};

// "jpg" for 1, "png" for 4, "gif" for 5; other types add nothing.
std::set<Hux::CStringW> ExtensionsOfTypes(const std::set<int32_t>& types);

}  // namespace ns_kelu_messager

namespace ns_kelu_messager {

// One file-information object of a web-service answer, read in the order of FileSyncItem's fields
// after the file id.
class IFileSyncReplyInfo {
 public:
  virtual Hux::CStringW GetOwnerJid() const = 0;
  virtual Hux::CStringW GetText2() const = 0;
  virtual Hux::CStringW GetText3() const = 0;
  virtual int32_t GetValue() const = 0;
  virtual int64_t GetItemTime() const = 0;
  virtual int64_t GetSecondTime() const = 0;
  virtual std::vector<FileSyncShare> GetShares() const = 0;
  virtual std::vector<std::pair<Hux::CStringW, int32_t>> GetAttributes() const = 0;
  virtual int64_t GetFileSize() const { return 0; }
  virtual uint64_t GetFlags() const { return 0; }

 protected:
  ~IFileSyncReplyInfo() = default;
};

// The answer's map from file id to its information object (null objects are skipped); the
// web-service module keeps the objects.
using FileSyncReply = std::map<Hux::CStringW, const IFileSyncReplyInfo*>;

}  // namespace ns_kelu_messager

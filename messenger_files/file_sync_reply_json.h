#pragma once
// The web service's answer to a file-information sync request, read from its JSON document:
//   {"files": [{"id": "wf-1", "owner": "ann@host", "name": "a.txt", "text": "", "size": 12,
//               "time": 1700000000000, "time2": 0, "value": 0, "flags": 1, "attributes": [1, 2],
//               "shares": [{"session": "bob@host", "time": 1700000000000}]}]}
// Files without an id, members of the wrong type and values out of range are left out; the document
// and its lists are bounded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "messenger_files/file_sync_records.h"

namespace ns_kelu_messager {

class FileSyncReplyDocument {
 public:
  FileSyncReplyDocument() = default;
  FileSyncReplyDocument(const FileSyncReplyDocument&) = delete;
  FileSyncReplyDocument& operator=(const FileSyncReplyDocument&) = delete;

  // False (nothing kept) when the text is no JSON object within the bounds.
  bool Parse(std::string_view text);
  const std::vector<FileSyncItem>& Items() const { return items_; }
  // The answer as the file-information sync takes it; valid while the document lives.
  FileSyncReply Reply() const;

  static std::string Write(const std::vector<FileSyncItem>& items);

 private:
  class Info final : public IFileSyncReplyInfo {
   public:
    explicit Info(const FileSyncItem& item) : item_(item) {}
    Hux::CStringW GetOwnerJid() const override { return item_.ownerJid; }
    Hux::CStringW GetText2() const override { return item_.text2; }
    Hux::CStringW GetText3() const override { return item_.text3; }
    int32_t GetValue() const override { return item_.value; }
    int64_t GetItemTime() const override { return item_.itemTime; }
    int64_t GetSecondTime() const override { return item_.secondTime; }
    std::vector<FileSyncShare> GetShares() const override { return item_.shares; }
    std::vector<std::pair<Hux::CStringW, int32_t>> GetAttributes() const override { return item_.attributes; }
    int64_t GetFileSize() const override { return item_.fileSize; }
    uint64_t GetFlags() const override { return item_.flags; }

   private:
    const FileSyncItem& item_;
  };
  std::vector<FileSyncItem> items_;
  std::vector<Info> infos_;
};

}  // namespace ns_kelu_messager

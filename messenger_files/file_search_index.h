#pragma once
// An in-memory index of the names of the message files the local provider holds: for every token
// the entries whose names hold it, for every character the tokens that hold it. Nothing queries it
// yet; it is kept in step with the provider's message files. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "messenger_files/file_content_entry.h"

namespace ns_kelu_messager {

// The runs of ASCII letters and of ASCII digits of a name, in order, letter case kept; every other
// character only separates.
void Tokenize(const Hux::CStringW& text, std::vector<Hux::CStringW>& tokens);

class FileSearchIndex {
 public:
  using EntryId = std::pair<int32_t, int32_t>;

  struct Body {
    std::map<EntryId, FileContentEntry> entries;
    std::vector<Hux::CStringW> tokenTable;
    std::set<int32_t> freeIndexes;
    std::map<Hux::CStringW, int32_t> tokenMap;
    std::map<char16_t, std::set<int32_t>> charMap;
    std::map<int32_t, std::set<EntryId>> tokenEntries;
  };

  FileSearchIndex();
  ~FileSearchIndex();
  FileSearchIndex(const FileSearchIndex&) = delete;
  FileSearchIndex& operator=(const FileSearchIndex&) = delete;

  // 1 when the entry is (or already was) in the index; an entry of a known id is not replaced.
  int AddEntry(const FileContentEntry& entry);
  // 0 when no entry has the id.
  int UpdateEntry(const FileContentEntry& entry);
  int RemoveEntry(const FileContentEntry& entry);
  void Clear();

  // For readers of the index (tests, the host's listing); null never while the handle lives.
  const Body* GetBody() const { return body_.get(); }
  // The token index of a text, -1 when no entry uses it.
  int32_t FindToken(const Hux::CStringW& token) const;
  // For the host's name search: the entries (in id order) whose names hold, for every token of the
  // text, a token containing it regardless of ASCII letter case; none for a text without tokens.
  void FindEntriesByName(const Hux::CStringW& text, std::vector<FileContentEntry>& out) const;

 private:
  int32_t TakeTokenIndex(const Hux::CStringW& token);
  void ReleaseToken(int32_t index, const Hux::CStringW& token);

  std::unique_ptr<Body> body_;
};

}  // namespace ns_kelu_messager

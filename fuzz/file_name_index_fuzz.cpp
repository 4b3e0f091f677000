// File names from chat peers through the file-name index: each line is a name (UTF-8); every name is
// added, renamed to the next one, searched and removed. Never crashes, and the index agrees with itself:
// every known token has entries, and nothing is left once every entry is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hux/string_convert.h"
#include "messenger_files/file_search_index.h"

using ns_kelu_messager::FileContentEntry;
using ns_kelu_messager::FileSearchIndex;

namespace {

void CheckConsistent(const FileSearchIndex& index) {
  const FileSearchIndex::Body* body = index.GetBody();
  for (const auto& [token, at] : body->tokenMap) {
    auto users = body->tokenEntries.find(at);
    if (users == body->tokenEntries.end() || users->second.empty()) abort();
    if (body->tokenTable.at(static_cast<size_t>(at)) != token) abort();
    if (body->freeIndexes.count(at)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Hux::CStringW> names;
  while (!input.empty() && names.size() < 64) {
    const size_t end = input.find('\n');
    names.emplace_back(Hux::Utf8ToUtf16(input.substr(0, end)));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  FileSearchIndex index;
  std::vector<FileContentEntry> entries(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    entries[i].id = {static_cast<int32_t>(i), 0};
    entries[i].name = names[i];
    if (index.AddEntry(entries[i]) != 1) abort();
  }
  CheckConsistent(index);
  for (size_t i = 0; i + 1 < names.size(); i += 2) {
    entries[i].name = names[i + 1];
    if (index.UpdateEntry(entries[i]) != 1) abort();
  }
  CheckConsistent(index);
  std::vector<FileContentEntry> found;
  for (const Hux::CStringW& name : names) index.FindEntriesByName(name, found);
  for (const FileContentEntry& entry : entries) {
    if (index.RemoveEntry(entry) != 1) abort();
  }
  if (!index.GetBody()->entries.empty() || !index.GetBody()->tokenMap.empty() || !index.GetBody()->charMap.empty() ||
      !index.GetBody()->tokenEntries.empty()) {
    abort();
  }
  return 0;
}

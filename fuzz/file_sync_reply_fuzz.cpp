// A file-information answer of the web service (outside input): reading never crashes, every file read
// has an id, and what is written of a read answer reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messenger_files/file_sync_reply_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ns_kelu_messager::FileSyncReplyDocument doc;
  if (!doc.Parse(input)) return 0;
  for (const auto& item : doc.Items()) {
    if (item.fileId.IsEmpty() || item.fileSize < 0) abort();
  }
  const std::string again = ns_kelu_messager::FileSyncReplyDocument::Write(doc.Items());
  ns_kelu_messager::FileSyncReplyDocument back;
  if (!back.Parse(again) || back.Items().size() != doc.Items().size()) abort();
  if (ns_kelu_messager::FileSyncReplyDocument::Write(back.Items()) != again) abort();
  if (doc.Reply().size() > doc.Items().size()) abort();
  return 0;
}

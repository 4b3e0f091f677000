// A file search's or file-content query's answer of the web service (outside input): reading never crashes,
// stays within its bounds and leaves no item with a negative size or an attribute code outside 1 to 6.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv_webservice/file_query_result.h"

namespace {

void Check(const QV_webservice::FileQueryItem* item) {
  if (!item) return;
  if (item->size < 0 || item->attributes.size() > 6 || item->shares.size() > 1024 || item->pairs.size() > 256 ||
      item->groups.size() > 256) {
    abort();
  }
  for (int32_t code : item->attributes) {
    if (code < 1 || code > 6) abort();
  }
  for (const auto& share : item->shares) {
    if (share.sessionId.IsEmpty()) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  QV_webservice::FileQueryResult result;
  if (!QV_webservice::ReadFileQueryResultJson(input, &result)) {
    if (!result.items.empty() || !result.shared.empty()) abort();
    return 0;
  }
  if (result.items.size() > 2048 || result.shared.size() > 2048) abort();
  for (const auto& item : result.items) Check(item.get());
  for (const auto& [key, item] : result.shared) {
    if (key.IsEmpty()) abort();
    Check(item.get());
  }
  return 0;
}

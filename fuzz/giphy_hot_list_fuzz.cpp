// The GIF hot-list configuration text of the account (outside input): parsed once, never crashes, every
// pair is made of the text's own characters, and a second text never changes the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "hux/string_convert.h"
#include "messenger_files/giphy_info_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ns_kelu_messager::GiphyInfoData cache;
  const Hux::CStringW text(Hux::Utf8ToUtf16(input));
  cache.PrepareHotList(text);
  std::vector<ns_kelu_messager::GiphyInfoData::HotItem> first, second;
  cache.GetHotList(&first);
  size_t units = 0;
  for (const auto& item : first) {
    // An item without "," gives its text twice.
    units +=
        item.first == item.second ? item.first.view().size() : item.first.view().size() + item.second.view().size();
  }
  if (units > text.view().size()) abort();
  if (cache.PrepareHotList(u"other") != 1 && !first.empty()) abort();
  cache.GetHotList(&second);
  if (first.size() != second.size() && !first.empty()) abort();
  return 0;
}

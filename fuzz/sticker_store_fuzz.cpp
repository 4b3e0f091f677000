// The stand-in's sticker-list reader: any text is read or answers nothing, never a crash, and every id it
// keeps names a file of the folder, once, within the list's bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kchat-host/file_server.h"
#include "tools/kchat-host/sticker_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> ids = StandInStickerStore::ParseStickers(text);
  if (ids.size() > 1000) __builtin_trap();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!StandInFileServer::IsWebFileId(ids[i])) __builtin_trap();
    if (std::find(ids.begin() + static_cast<std::ptrdiff_t>(i) + 1, ids.end(), ids[i]) != ids.end()) __builtin_trap();
  }
  return 0;
}

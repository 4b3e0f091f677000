#pragma once
// What the private-sticker sync asks of the sticker manager: the fetch of the list and the server-side
// addition and removal of one sticker.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// One sticker as the sticker interfaces pass it.
struct StickerItem {
  static constexpr int32_t kSynced = 0;     // a sticker of the synced list
  static constexpr int32_t kUploading = 1;  // a local picture whose upload is on its way
  static constexpr int32_t kAdding = 2;     // a file whose addition on the server is on its way

  int32_t state = kSynced;
  Hux::CStringW id;         // web file id; for an upload a new GUID text
  Hux::CStringW localPath;  // the picture's path while it uploads

  bool operator==(const StickerItem&) const = default;
};

class StickerOperator {
 public:
  virtual ~StickerOperator() = default;                                                          // 0
  virtual int FetchStickers() = 0;                                                               // 1
  virtual int AddStickerOnServer(const Hux::CStringW& webFileId, Hux::CStringW& requestId) = 0;  // 2
  virtual int RemoveStickerOnServer(const StickerItem& item, Hux::CStringW& requestId) = 0;      // 3
};

}  // namespace ns_kelu_messager

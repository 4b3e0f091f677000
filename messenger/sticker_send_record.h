#pragma once
// A sticker to send: 0 a sticker the file store knows by its web file id (sent as a reference), 1 a local
// picture file (uploaded and sent), 2 a stored sticker file whose local copy is sent.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

struct StickerSendRecord {
  static constexpr int32_t kStoredReference = 0;
  static constexpr int32_t kLocalPicture = 1;
  static constexpr int32_t kStoredCopy = 2;

  int32_t kind = kStoredReference;
  Hux::CStringW webFileId;
  Hux::CStringW localPath;

  bool IsValid() const {
    return !webFileId.IsEmpty() && kind >= kStoredReference && kind <= kStoredCopy &&
           (kind != kLocalPicture || !localPath.IsEmpty());
  }
};

}  // namespace ns_kelu_messager

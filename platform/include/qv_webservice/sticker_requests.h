#pragma once
// Requests about the user's private stickers: the addition of an uploaded file to the user's sticker list.
// The module reads the request fields and writes the reply fields.

#include <cstdint>

#include "hux/cstring.h"
#include "qv_webservice/base_request.h"

namespace QV_webservice {

constexpr int32_t kRequestAddPrivateSticker = 3001;

// Adds the uploaded file to the user's stickers; the service answers the id of the new sticker (a file of
// its own, which the client then knows the file by).
class HUX_API AddPrivateStickerRequest : public BaseRequest {
 public:
  AddPrivateStickerRequest() : BaseRequest(kRequestAddPrivateSticker, 0) {}

  const Hux::CStringW& GetRequestedFileId() const { return webFileId; }
  const Hux::CStringW& GetStickerId() const { return stickerId; }

  Hux::CStringW webFileId;  // the uploaded file
  Hux::CStringW stickerId;  // reply
};

}  // namespace QV_webservice

#pragma once
// Requests to the media API of a meeting process and its answers.

#include <cstdint>

#include "hux/cstring.h"

namespace pt_media {

struct MediaAPIRequest {
  uint32_t reqType = 0;
  uint32_t timeoutSeconds = 0;
  uint32_t mode = 0;
};

struct MediaAPIResponseRecord {
  int32_t code = 10;
  Hux::CStringW data;
};

}  // namespace pt_media

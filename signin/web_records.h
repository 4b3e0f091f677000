#pragma once
// Small records of the application core exchanged with the host's stores and the web-service module.

#include <cstdint>

#include "hux/cstring.h"

// An entry of the meeting web-image cache.
struct WebImageCacheRecord {
  Hux::CStringW url;
  Hux::CStringW localPath;
  int64_t fileSize = 0;
  int64_t timeStamp = 0;
};

// The application's video-background entry.
struct VideoBackgroundRecord {
  Hux::CStringW text1;
  Hux::CStringW text2;
  int32_t value = 0;
};

// An entry of a web-service contact-search answer.
struct WebContactItem {
  Hux::CStringW text1, text2, text3, text4, text5, text6;
  int32_t value = 0;
};

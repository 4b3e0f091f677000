#pragma once
// One shared file as the user interface and the file-name index see it.

#include <cstdint>
#include <utility>

#include "hux/cstring.h"

namespace ns_kelu_messager {

struct FileContentEntry {
  // (database row id, 0) once filled; ordered by the first int, then the second.
  std::pair<int32_t, int32_t> id{-1, -1};
  Hux::CStringW sessionId;
  Hux::CStringW messageFileId;
  int32_t fileType = 100;
  // The first extra value of an audio or video file, else 0.
  int32_t mediaValue = 0;
  Hux::CStringW name;
  uint64_t size = 0;
  Hux::CStringW fileId;
  Hux::CStringW webFileId;

  bool operator==(const FileContentEntry&) const = default;
};

}  // namespace ns_kelu_messager

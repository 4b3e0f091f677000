#pragma once
// A received file-information notice as the messenger reads it: kind (-1 none; 0 new name, 1 shared or
// changed, 2 unshared from sessions, 3 removed), web file id, sender text, a 64-bit id, the decoded text
// and the sessions or JIDs concerned.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

struct FileInfoNoticeRecord {
  int32_t kind = -1;
  Hux::CStringW webFileId;
  Hux::CStringW senderText;
  int64_t id = 0;
  Hux::CStringW text;
  std::vector<Hux::CStringW> list;
};

}  // namespace ns_kelu_messager

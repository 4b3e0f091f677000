#pragma once
// Holds back repeated single-file information requests: one per file, kind and class within the
// class's interval.

#include <cstdint>
#include <map>

#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger_files/file_sync_records.h"

namespace ns_kelu_messager {

struct FileSyncThrottleKey {
  Hux::CStringW text;  // the second id
  int32_t kind = kFileSyncKindUnset;
  int32_t throttleClass = 0;

  bool IsValid() const { return kind != kFileSyncKindUnset && !text.IsEmpty(); }
};

class FileSyncThrottle {
 public:
  FileSyncThrottle();

  // True when the request may go: the time of (kind, text) becomes now. Too soon: false, nothing changes.
  bool Allow(const FileSyncThrottleKey& key);
  void Clear() { records_.clear(); }

 private:
  std::map<int32_t, std::map<Hux::CStringW, Hux::Time>> records_;
  std::map<int32_t, int64_t> intervals_;  // class -> ms
};

}  // namespace ns_kelu_messager

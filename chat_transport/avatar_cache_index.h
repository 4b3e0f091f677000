#pragma once
// The process-wide record of when each avatar was last fetched: section "Avatar Cache Index" of
// QVXAvatarCacheIndex.ini in the per-user folder, key = the caller's avatar key (a URL or a local path),
// value = seconds since 1970 (UTC). Keys are remote texts: the INI layer escapes them, so none can add or
// change another entry.

#include "hux/cstring.h"
#include "hux/time.h"

namespace Hux {
class IQVXAppContext;
}

class AvatarCacheIndex {
 public:
  static constexpr const char16_t* kFileName = u"QVXAvatarCacheIndex.ini";
  static constexpr const char16_t* kSection = u"Avatar Cache Index";
  // The refresh threshold is drawn anew per question: 36 hours up to just under 72 hours, in minutes.
  static constexpr int kThresholdBaseMinutes = 2160;

  // Opens the index file at `path`; an empty path gives an index without a file.
  explicit AvatarCacheIndex(const Hux::CStringW& path);
  ~AvatarCacheIndex();
  AvatarCacheIndex(const AvatarCacheIndex&) = delete;
  AvatarCacheIndex& operator=(const AvatarCacheIndex&) = delete;

  // 1 when the avatar must be fetched again. Unless skipFileCheck, a missing or empty file named by the
  // key counts as stale.
  int NeedsRefresh(const Hux::CStringW& key, Hux::Time now, int skipFileCheck);
  void MarkFetched(const Hux::CStringW& key);

 private:
  Hux::IQVXAppContext* context_ = nullptr;
};

// The index, created on the first call in the per-user folder; a failed creation is not tried again.
AvatarCacheIndex* GetAvatarCacheIndex();
// Deletes the index; the application calls it when it terminates.
void ReleaseAvatarCacheIndex();

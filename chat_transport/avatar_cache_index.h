#pragma once
// The process-wide record of when each avatar file was last fetched.

#include "hux/cstring.h"
#include "hux/time.h"

class AvatarCacheIndex {
 public:
  AvatarCacheIndex() = default;
  ~AvatarCacheIndex() = default;

  // 1 when the avatar must be fetched again.
  int NeedsRefresh(const Hux::CStringW& key, Hux::Time now, int skipFileCheck);
  void MarkFetched(const Hux::CStringW& key);
};

// The index, created on the first call.
AvatarCacheIndex* GetAvatarCacheIndex();
// Deletes the index; the application calls it when it terminates.
void ReleaseAvatarCacheIndex();

#include "chat_transport/avatar_cache_index.h"

namespace {
AvatarCacheIndex* g_index = nullptr;
}

// The index file lands with the application contexts; until then every avatar counts as stale.
int AvatarCacheIndex::NeedsRefresh(const Hux::CStringW&, Hux::Time, int) { return 1; }
void AvatarCacheIndex::MarkFetched(const Hux::CStringW&) {}

AvatarCacheIndex* GetAvatarCacheIndex() {
  if (!g_index) g_index = new AvatarCacheIndex();
  return g_index;
}

void ReleaseAvatarCacheIndex() {
  delete g_index;
  g_index = nullptr;
}

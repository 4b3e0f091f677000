/*
 * Decides whether an avatar must be fetched again by comparing its recorded fetch time with a
 * random age limit. One shared index is created on first use; callers ask NeedsRefresh and call
 * MarkFetched after a fetch, since a key without a recorded time counts as stale.
 */
#include "chat_transport/avatar_cache_index.h"

#include <filesystem>
#include <system_error>

#include "hux/app_context.h"
#include "hux/file.h"
#include "hux/random.h"

namespace {

AvatarCacheIndex* g_index = nullptr;
bool g_creationFailed = false;

constexpr int kUserFolder = 5;

bool FileHasContent(const Hux::CStringW& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::path(path.str()), ec);
  // On failure file_size returns the largest value, so ec must be tested too.
  return !ec && size > 0;
}

}  // namespace

AvatarCacheIndex::AvatarCacheIndex(const Hux::CStringW& path) {
  if (!path.IsEmpty()) context_ = Hux::CreateAppContext(path.c_str(), 0, 0);
}

AvatarCacheIndex::~AvatarCacheIndex() {
  if (context_) Hux::DestroyAppContext(context_);
}

int AvatarCacheIndex::NeedsRefresh(const Hux::CStringW& key, Hux::Time now, int skipFileCheck) {
  if (!context_ || key.IsEmpty()) return 1;
  if (!skipFileCheck && !FileHasContent(key)) return 1;
  int64_t fetched = 0;
  if (!context_->ReadInt64(key.c_str(), fetched, kSection)) return 1;
  // At an age of 2400 minutes a draw up to 2400 means stale and a higher one fresh, so avatars
  // fetched together do not all expire together.
  const int64_t threshold = k_rand() % kThresholdBaseMinutes + kThresholdBaseMinutes;
  const int64_t minutes = (static_cast<int64_t>(now.ToTimeT()) - fetched) / 60;
  // A fetch time in the future counts as fresh.
  return minutes < threshold ? 0 : 1;
}

void AvatarCacheIndex::MarkFetched(const Hux::CStringW& key) {
  if (!context_ || key.IsEmpty()) return;
  context_->WriteInt64(key.c_str(), static_cast<int64_t>(Hux::Time::Now().ToTimeT()), kSection);
}

AvatarCacheIndex* GetAvatarCacheIndex() {
  if (g_index || g_creationFailed) return g_index;
  k_srand(static_cast<unsigned int>(Hux::Time::Now().ToTimeT()));
  const Hux::CStringW folder = Hux::CFileName::GetSpecialDirectory(kUserFolder, 1);
  if (folder.IsEmpty()) {
    g_creationFailed = true;
    return nullptr;
  }
  g_index = new AvatarCacheIndex(folder + u"/" + AvatarCacheIndex::kFileName);
  return g_index;
}

// Clears the failure mark too, so the next GetAvatarCacheIndex tries again. Pointers handed out
// earlier must not be used afterwards.
void ReleaseAvatarCacheIndex() {
  delete g_index;
  g_index = nullptr;
  g_creationFailed = false;
}

/*
 * Picks which avatar a buddy shows and builds the profile page address when it is first asked for.
 */
#include "chat_transport/buddy_item.h"

#include <filesystem>
#include <system_error>

namespace {

bool AvatarFileHasContent(const Hux::CStringW& path) {
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing.
  auto size = std::filesystem::file_size(std::filesystem::path(path.str()), ec);
  return !ec && size > 0;
}

}  // namespace

Hux::CStringW CQVXBuddyItem::GetAvatar() const {
  if (!avatar_.IsEmpty()) return avatar_;
  if (!localAvatarPath_.IsEmpty() && AvatarFileHasContent(localAvatarPath_)) return localAvatarPath_;
  return avatar_;
}

const Hux::CStringW& CQVXBuddyItem::GetProfileUrl() {
  if (profileUrl_.IsEmpty()) profileUrl_ = Hux::CStringW(kProfilePagePrefix) + socialId_;
  return profileUrl_;
}

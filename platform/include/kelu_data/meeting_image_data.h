#pragma once
// The host's stores of meeting web images: the cache of downloaded images and the video backgrounds the
// meeting processes offer. Places counted from 0 as the host's common library lays them out.

#include <cstdint>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

struct WebImageCacheRecord {
  Hux::CStringW url;
  Hux::CStringW localPath;
  int64_t fileSize = 0;
  int64_t time = 0;  // tick count (seconds since 1970)
};

struct VideoBackgroundRecord {
  Hux::CStringW label;
  Hux::CStringW localPath;
  int32_t customFlag = 0;
  int32_t index = 0;
};

namespace kelu_data {

class HUX_API IKLMeetingWebImageCacheData {
 public:
  virtual ~IKLMeetingWebImageCacheData() = default;
  virtual void Reserved0() {}                                              // 0
  virtual void Reserved1() {}                                              // 1
  virtual void RemoveAllRecords(int flag) = 0;                             // 2
  virtual void RemoveAllImages(int flag) = 0;                              // 3
  virtual void Reserved4() {}                                              // 4
  virtual int HasUrl(const Hux::CStringW& url, int flag) = 0;              // 5
  virtual void Reserved6() {}                                              // 6
  virtual void Reserved7() {}                                              // 7
  virtual int AddRecord(const WebImageCacheRecord& record, int flag) = 0;  // 8
  // Every record, oldest first (for the host's listing).
  virtual std::vector<WebImageCacheRecord> ListRecords() = 0;
};

class HUX_API IKLMeetingVideoBackgroundData {
 public:
  virtual ~IKLMeetingVideoBackgroundData() = default;
  virtual void Reserved0() {}                   // 0
  virtual void RemoveDefaultBackgrounds() = 0;  // 1
  virtual void RemoveCustomBackgrounds() = 0;   // 2
  virtual void Reserved3() {}                   // 3
  virtual void Reserved4() {}                   // 4
  virtual void Reserved5() {}                   // 5
  // Nonzero when recorded; a record without a local path is refused.
  virtual int AddBackground(const VideoBackgroundRecord& record) = 0;  // 6
  virtual std::vector<VideoBackgroundRecord> ListBackgrounds() = 0;
};

// Stores kept in memory for the process's lifetime.
HUX_API std::unique_ptr<IKLMeetingWebImageCacheData> CreateMemoryWebImageCacheData();
HUX_API std::unique_ptr<IKLMeetingVideoBackgroundData> CreateMemoryVideoBackgroundData();

}  // namespace kelu_data

namespace Hux {

// The process's stores; null until the host installs them. Not owned.
HUX_API kelu_data::IKLMeetingWebImageCacheData* GetKeluMeetingWebImageCacheData();
HUX_API void HostInstallKeluMeetingWebImageCacheData(kelu_data::IKLMeetingWebImageCacheData* store);
HUX_API kelu_data::IKLMeetingVideoBackgroundData* GetKeluMeetingVideoBkgndData();
HUX_API void HostInstallKeluMeetingVideoBkgndData(kelu_data::IKLMeetingVideoBackgroundData* store);
// <data>/user/video_backgrounds/default and .../custom (not created here).
HUX_API CStringW GetKeluVideoBkgndDefaultPath();
HUX_API CStringW GetKeluVideoBkgndCustomPath();

}  // namespace Hux

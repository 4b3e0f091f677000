/*
 * Keeps web image cache records and video background records in plain vectors, so they last only
 * as long as the object that holds them. Separately it holds the pointers to the stores in use,
 * which the host installs and which are not owned here, and builds the two background folders
 * under the data directory. The factories install nothing: a created store is returned by the
 * getters only after the host has passed it in.
 */
#include <algorithm>

#include "hux/data_dir.h"
#include "hux/file.h"
#include "kelu_data/meeting_image_data.h"

namespace kelu_data {
namespace {

class MemoryWebImageCacheData : public IKLMeetingWebImageCacheData {
 public:
  void RemoveAllRecords(int) override { records_.clear(); }
  void RemoveAllImages(int) override { records_.clear(); }
  int HasUrl(const Hux::CStringW& url, int) override {
    return std::any_of(records_.begin(), records_.end(), [&](const WebImageCacheRecord& r) { return r.url == url; });
  }
  // Adds without looking for the same URL; a caller that wants no duplicates asks HasUrl first.
  int AddRecord(const WebImageCacheRecord& record, int) override {
    records_.push_back(record);
    return 1;
  }
  std::vector<WebImageCacheRecord> ListRecords() override { return records_; }

 private:
  std::vector<WebImageCacheRecord> records_;
};

class MemoryVideoBackgroundData : public IKLMeetingVideoBackgroundData {
 public:
  void RemoveDefaultBackgrounds() override {
    // Zero marks a default background and any other value a custom one, so the two removals never
    // touch the same record.
    std::erase_if(records_, [](auto& r) { return r.customFlag == 0; });
  }
  void RemoveCustomBackgrounds() override {
    std::erase_if(records_, [](auto& r) { return r.customFlag != 0; });
  }
  int AddBackground(const VideoBackgroundRecord& record) override {
    // A record without a file path is refused with 0.
    if (record.localPath.IsEmpty()) return 0;
    records_.push_back(record);
    return 1;
  }
  std::vector<VideoBackgroundRecord> ListBackgrounds() override { return records_; }

 private:
  std::vector<VideoBackgroundRecord> records_;
};

IKLMeetingWebImageCacheData* g_cache = nullptr;
IKLMeetingVideoBackgroundData* g_backgrounds = nullptr;

}  // namespace

std::unique_ptr<IKLMeetingWebImageCacheData> CreateMemoryWebImageCacheData() {
  return std::make_unique<MemoryWebImageCacheData>();
}
std::unique_ptr<IKLMeetingVideoBackgroundData> CreateMemoryVideoBackgroundData() {
  return std::make_unique<MemoryVideoBackgroundData>();
}

}  // namespace kelu_data

namespace Hux {

kelu_data::IKLMeetingWebImageCacheData* GetKeluMeetingWebImageCacheData() { return kelu_data::g_cache; }
void HostInstallKeluMeetingWebImageCacheData(kelu_data::IKLMeetingWebImageCacheData* store) {
  kelu_data::g_cache = store;
}
kelu_data::IKLMeetingVideoBackgroundData* GetKeluMeetingVideoBkgndData() { return kelu_data::g_backgrounds; }
void HostInstallKeluMeetingVideoBkgndData(kelu_data::IKLMeetingVideoBackgroundData* store) {
  kelu_data::g_backgrounds = store;
}
CStringW GetKeluVideoBkgndDefaultPath() {
  return CFileName::Join(GetDataDirectory(), u"user/video_backgrounds/default");
}
CStringW GetKeluVideoBkgndCustomPath() { return CFileName::Join(GetDataDirectory(), u"user/video_backgrounds/custom"); }

}  // namespace Hux

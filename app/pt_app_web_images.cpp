// Video-background images of the user's profile: downloaded into the background folder, recorded in the
// host's stores and announced to every meeting process.

#include "app/pt_app.h"
#include "hux/file.h"
#include "hux/guid.h"
#include "hux/main_db.h"
#include "hux/time.h"
#include "kelu_data/meeting_image_data.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"

namespace {

// Texts and the type of a profile's background entry.
constexpr size_t kEntryUrl = 0;
// Tried once by OnWebImageDownloaded if the download from the first URL fails.
constexpr size_t kEntryAlternateUrl = 1;
constexpr size_t kEntryLabel = 2;
constexpr int64_t kEntryTypeDownloaded = 0;

// A short entry is allowed: with one text, index 0 gives the URL, while 1 and 2 give empty
// strings.
Hux::CStringW EntryText(const QV_webservice::WebListEntry& entry, size_t index) {
  return index < entry.texts.size() ? entry.texts[index] : Hux::CStringW();
}

}  // namespace

void CQVPTApp::RefreshMeetingWebImages() {
  kelu_data::IKLMeetingWebImageCacheData* cache = Hux::GetKeluMeetingWebImageCacheData();
  kelu_data::IKLMeetingVideoBackgroundData* backgrounds = Hux::GetKeluMeetingVideoBkgndData();
  // Checked before anything is removed, so a missing store or a switched-off option leaves the
  // existing images alone.
  if (!cache || !backgrounds || !webService_ || !accountManager_->GetOption2Bit6Mask()) return;
  cache->RemoveAllRecords(0);
  cache->RemoveAllImages(0);
  backgrounds->RemoveDefaultBackgrounds();
  backgrounds->RemoveCustomBackgrounds();
  const Hux::CStringW defaultFolder = Hux::GetKeluVideoBkgndDefaultPath();
  Hux::CFileName::CreateDirectories(defaultFolder);
  Hux::CFileName::CreateDirectories(Hux::GetKeluVideoBkgndCustomPath());

  const QV_webservice::WebList& entries = accountManager_->GetProfileList65();
  for (size_t i = 0; i < entries.size(); ++i) {
    const QV_webservice::WebListEntry& entry = entries[i];
    // An entry without values counts as type 0 and is downloaded.
    const int64_t type = entry.values.empty() ? kEntryTypeDownloaded : entry.values[0];
    const Hux::CStringW url = EntryText(entry, kEntryUrl);
    // The webImages_ check also covers downloads still running, so a URL listed twice, or a second
    // refresh, does not start it again.
    if (type != kEntryTypeDownloaded || url.IsEmpty() || cache->HasUrl(url, 0) || webImages_.Contains(url)) continue;
    MeetingWebImageItem item;
    item.localPath = Hux::CFileName::Join(defaultFolder, Hux::HuxGUID().ToString());
    // StartDownload fills requestId, the key by which OnWebImageDownloaded later finds the item.
    if (!webService_->StartDownload(url, item.localPath, 0, item.requestId)) continue;
    item.kind = MeetingWebImageItem::kKindVideoBackground;
    item.url = url;
    item.alternateUrl = EntryText(entry, kEntryAlternateUrl);
    item.label = EntryText(entry, kEntryLabel);
    // Counts from 1 over the whole list, so skipped entries leave gaps: positions 0 and 2 become 1
    // and 3.
    item.index = static_cast<int32_t>(i) + 1;
    item.retryFlag = 1;
    webImages_.Add(item);
  }
}

// Returns 1 for any request found in webImages_, even if its download failed, and 0 for an unknown
// one or without a cache.
int CQVPTApp::OnWebImageDownloaded(const Hux::CStringW& requestId, const Hux::CStringW& path, int error) {
  kelu_data::IKLMeetingWebImageCacheData* cache = Hux::GetKeluMeetingWebImageCacheData();
  if (!cache) return 0;
  kelu_data::IKLMeetingVideoBackgroundData* backgrounds = Hux::GetKeluMeetingVideoBkgndData();
  const MeetingWebImageItem* found = webImages_.FindByRequestId(requestId);
  if (!found) return 0;
  // Copied because found points into webImages_, which TakeByRequestId and Add work on below.
  MeetingWebImageItem copy;
  copy.Assign(*found);
  if (webImages_.TakeByRequestId(requestId, path, error, copy)) {
    WebImageCacheRecord record;
    record.url = copy.url;
    record.localPath = copy.localPath;
    record.fileSize = Hux::CFileName::GetFileSize(copy.localPath);
    record.time = Hux::CTime::GetTickCount();
    // An empty file is neither recorded nor announced.
    if (record.fileSize > 0) {
      // Groups the cache record and the background record in one database transaction block.
      Hux::CKeluMainDBTransactionBlock block(nullptr);
      cache->AddRecord(record, 0);
      if (copy.kind == MeetingWebImageItem::kKindVideoBackground && backgrounds) {
        VideoBackgroundRecord background;
        background.label = copy.label;
        background.localPath = copy.localPath;
        background.customFlag = copy.customFlag;
        background.index = copy.index;
        // Meeting processes hear of the image only after its background record was added.
        if (backgrounds->AddBackground(background)) {
          confInstanceMgr_->BroadcastMeetingImageDownloaded(copy.url, path, 1);
        }
      }
    }
  } else if (copy.retryFlag && !copy.alternateUrl.IsEmpty()) {
    Hux::CStringW newId;
    if (webService_ && webService_->StartDownload(copy.alternateUrl, copy.localPath, 0, newId)) {
      copy.requestId = newId;
      // Limits the item to one retry: it goes back under the new id with the flag at 0, so a
      // second failure ends it.
      copy.retryFlag = 0;
      webImages_.Add(copy);
    }
  }
  return 1;
}

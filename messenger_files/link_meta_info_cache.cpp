#include "messenger_files/link_meta_info_cache.h"

#include <vector>

#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "kelu_data/messenger_rows.h"

namespace ns_im_crawler {

namespace {

// The row's link column holds the cache key; the preview's own link travels in the key's tail.
LinkMetaInfoRow ToRow(const Hux::CStringW& key, const LinkMetaInfo& m) {
  LinkMetaInfoRow r;
  r.link = key;
  r.site_name = m.siteName;
  r.title = m.title;
  r.type = m.type;
  r.description = m.description;
  r.image_url = m.imageUrl;
  r.video_url = m.videoUrl;
  r.favicon_url = m.faviconUrl;
  r.image_local_path = m.imageLocalPath;
  r.second_local_path = m.secondLocalPath;
  r.favicon_local_path = m.faviconLocalPath;
  return r;
}

}  // namespace

LinkMetaInfoCacheImpl::LinkMetaInfoCacheImpl() : store_(std::make_unique<Store>()) {}
LinkMetaInfoCacheImpl::~LinkMetaInfoCacheImpl() = default;

void LinkMetaInfoCacheImpl::Load() {
  if (kelu_data::IKeluClientData* client = Hux::GetKeluClientData()) store_->db = client->GetMessengerDB();
  if (!store_->db) return;
  std::vector<LinkMetaInfoRow> rows;
  if (!store_->db->LoadLinkMetaInfos(rows)) return;
  for (const LinkMetaInfoRow& r : rows) {
    LinkMetaInfo m;
    const std::u16string_view key = r.link.view();
    const size_t cut = key.rfind(u'\x1f');
    m.link = Hux::CStringW(cut == std::u16string_view::npos ? key : key.substr(cut + 1));
    m.siteName = r.site_name;
    m.title = r.title;
    m.type = r.type;
    m.description = r.description;
    m.imageUrl = r.image_url;
    m.videoUrl = r.video_url;
    m.faviconUrl = r.favicon_url;
    m.imageLocalPath = r.image_local_path;
    m.secondLocalPath = r.second_local_path;
    m.faviconLocalPath = r.favicon_local_path;
    store_->previews[r.link] = m;
  }
}

int LinkMetaInfoCacheImpl::Get(const Hux::CStringW& key, LinkMetaInfo* out) {
  auto it = store_->previews.find(key);
  if (it == store_->previews.end()) return 0;
  if (out) *out = it->second;
  return 1;
}

int LinkMetaInfoCacheImpl::Add(const Hux::CStringW& key, const LinkMetaInfo& meta) {
  if (!store_->db || store_->previews.count(key)) return 0;
  store_->previews[key] = meta;
  int32_t rowId = -1;
  return store_->db->AddLinkMetaInfo(ToRow(key, meta), &rowId);
}

int LinkMetaInfoCacheImpl::Update(const Hux::CStringW& key, const LinkMetaInfo& meta) {
  auto it = store_->previews.find(key);
  if (!store_->db || it == store_->previews.end()) return 0;
  if (it->second == meta) return 1;
  it->second = meta;
  return store_->db->SaveLinkMetaInfo(ToRow(key, meta));
}

int LinkMetaInfoCacheImpl::Remove(const Hux::CStringW& key) {
  auto it = store_->previews.find(key);
  if (!store_->db || it == store_->previews.end()) return 0;
  store_->previews.erase(it);
  return store_->db->DeleteLinkMetaInfo(key);
}

}  // namespace ns_im_crawler

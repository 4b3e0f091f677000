/*
 * Keeps link previews in a map for lookup, a list for the order of use and the messenger database
 * for storage. Each map entry holds an iterator to its key in the list, so the two change
 * together. Load binds the database and feeds its rows through Keep, the step that Add uses as
 * well and where the bound is enforced. Until a database is bound, Add, Update and Remove change
 * nothing and return 0, while Get still answers from memory.
 */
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
    // The link follows the last separator: a key of "a", U+001F, "b" gives "b", and a key without
    // a separator is taken whole as the link.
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
    // Rows come oldest first: the newest stay when there are more than the bound.
    Keep(r.link, m);
  }
}

void LinkMetaInfoCacheImpl::Touch(Entry& entry) {
  // splice relinks the node without copying the key, so entry.use stays valid after the move.
  store_->uses.splice(store_->uses.begin(), store_->uses, entry.use);
}

void LinkMetaInfoCacheImpl::Keep(const Hux::CStringW& key, const LinkMetaInfo& meta) {
  auto [it, added] = store_->previews.try_emplace(key);
  it->second.meta = meta;
  if (!added) {
    Touch(it->second);
    return;
  }
  store_->uses.push_front(key);
  it->second.use = store_->uses.begin();
  // The new key sits at the front, so it cannot evict itself: the 501st preview pushes out only
  // the key at the back.
  while (store_->previews.size() > kMaxCachedLinkPreviews) {
    // Copied, because pop_back destroys the list's own string while the map and the database still
    // need the key.
    const Hux::CStringW oldest = store_->uses.back();
    store_->uses.pop_back();
    store_->previews.erase(oldest);
    if (store_->db) store_->db->DeleteLinkMetaInfo(oldest);
  }
}

int LinkMetaInfoCacheImpl::Get(const Hux::CStringW& key, LinkMetaInfo* out) {
  auto it = store_->previews.find(key);
  if (it == store_->previews.end()) return 0;
  Touch(it->second);
  if (out) *out = it->second.meta;
  return 1;
}

int LinkMetaInfoCacheImpl::Add(const Hux::CStringW& key, const LinkMetaInfo& meta) {
  if (!store_->db || store_->previews.count(key)) return 0;
  int32_t rowId = -1;
  const int stored = store_->db->AddLinkMetaInfo(ToRow(key, meta), &rowId);
  Keep(key, meta);
  return stored;
}

int LinkMetaInfoCacheImpl::Update(const Hux::CStringW& key, const LinkMetaInfo& meta) {
  auto it = store_->previews.find(key);
  if (!store_->db || it == store_->previews.end()) return 0;
  Touch(it->second);
  if (it->second.meta == meta) return 1;
  it->second.meta = meta;
  return store_->db->SaveLinkMetaInfo(ToRow(key, meta));
}

int LinkMetaInfoCacheImpl::Remove(const Hux::CStringW& key) {
  auto it = store_->previews.find(key);
  if (!store_->db || it == store_->previews.end()) return 0;
  // The list node goes first, since the iterator to it lives in the map entry erased next.
  store_->uses.erase(it->second.use);
  store_->previews.erase(it);
  return store_->db->DeleteLinkMetaInfo(key);
}

}  // namespace ns_im_crawler

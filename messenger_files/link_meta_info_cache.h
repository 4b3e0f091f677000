#pragma once
// Every link preview the client has received, kept in memory and in the messenger database so previews
// and their downloaded pictures survive restarts. Entries are keyed by a text the crawler chooses (the
// chat and the link); the key is compared exactly, so links that differ in case are different entries.
// Any chat peer can name links, so the cache keeps the previews used last, up to a bound, and deletes the
// stored rows of those it lets go.

#include <list>
#include <map>
#include <memory>

#include "hux/cstring.h"

class IMessengerDB;

namespace ns_im_crawler {

// One preview: site name, title, pictures and where they were downloaded to.
struct LinkMetaInfo {
  Hux::CStringW link;
  Hux::CStringW siteName;
  Hux::CStringW title;
  Hux::CStringW type;
  Hux::CStringW description;
  Hux::CStringW imageUrl;
  Hux::CStringW videoUrl;
  Hux::CStringW faviconUrl;
  Hux::CStringW imageLocalPath;
  Hux::CStringW secondLocalPath;  // not set here, kept and stored
  Hux::CStringW faviconLocalPath;

  bool operator==(const LinkMetaInfo&) const = default;
};

class LinkMetaInfoCache {
 public:
  virtual ~LinkMetaInfoCache() = default;  // 0
  // Binds the client data's messenger database and merges every stored preview into the cache.
  virtual void Load() = 0;                                           // 1
  virtual int Get(const Hux::CStringW& key, LinkMetaInfo* out) = 0;  // 2
  // 0 when the key is cached already or no database is bound, else the database's answer.
  virtual int Add(const Hux::CStringW& key, const LinkMetaInfo& meta) = 0;  // 3
  virtual int Remove(const Hux::CStringW& key) = 0;                         // 4
  // 1 without writing when nothing changed; 0 when the key is not cached or no database is bound.
  virtual int Update(const Hux::CStringW& key, const LinkMetaInfo& meta) = 0;  // 5
  virtual int RemoveFromDatabase(const Hux::CStringW& key) = 0;                // 6
};

// Previews kept; the one used least recently (read, added or updated) goes first.
inline constexpr size_t kMaxCachedLinkPreviews = 500;

class LinkMetaInfoCacheImpl : public LinkMetaInfoCache {
 public:
  LinkMetaInfoCacheImpl();
  ~LinkMetaInfoCacheImpl() override;
  LinkMetaInfoCacheImpl(const LinkMetaInfoCacheImpl&) = delete;
  LinkMetaInfoCacheImpl& operator=(const LinkMetaInfoCacheImpl&) = delete;

  void Load() override;
  int Get(const Hux::CStringW& key, LinkMetaInfo* out) override;
  int Add(const Hux::CStringW& key, const LinkMetaInfo& meta) override;
  int Remove(const Hux::CStringW& key) override;
  int Update(const Hux::CStringW& key, const LinkMetaInfo& meta) override;
  int RemoveFromDatabase(const Hux::CStringW& key) override { return Remove(key); }

  size_t Size() const { return store_->previews.size(); }

 private:
  struct Entry {
    LinkMetaInfo meta;
    std::list<Hux::CStringW>::iterator use;  // its place in `uses`
  };
  struct Store {
    std::map<Hux::CStringW, Entry> previews;
    std::list<Hux::CStringW> uses;  // keys, used last first
    IMessengerDB* db = nullptr;     // not owned
  };
  void Touch(Entry& entry);
  // Puts the preview in memory as used last; the entries past the bound leave, rows and all.
  void Keep(const Hux::CStringW& key, const LinkMetaInfo& meta);
  std::unique_ptr<Store> store_;
};

}  // namespace ns_im_crawler

#pragma once
// The messenger's cache of GIF descriptions: one GiphyInfo per GIF id in memory, written through to the
// messenger database, plus the hot list (GIF id pairs parsed once from the account's configuration text).
// As built: GetAll (every cached record, for look-ups by id) is the least the messenger needs of the
// copy-all operation; the hot list is served through PrepareHotList, GetHotList and Get.
// Every GIF a peer sends adds a record, so memory keeps the kMaxCachedGifs added last (on load: the last
// rows); older ones stay stored but are no longer looked up.

#include <cstddef>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "chat_transport/giphy_info.h"
#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"

class IMessengerDB;

namespace ns_kelu_messager {

class IGiphyInfoData {
 public:
  virtual ~IGiphyInfoData() = default;
  // Copies the cached info of the id; 0 when it is not cached.
  virtual int Get(const Hux::CStringW& gifId, GiphyInfo* out) = 0;
};

class GiphyInfoData : public IGiphyInfoData {
 public:
  using HotItem = std::pair<Hux::CStringW, Hux::CStringW>;
  static constexpr size_t kMaxCachedGifs = 1000;

  GiphyInfoData() = default;
  GiphyInfoData(const GiphyInfoData&) = delete;
  GiphyInfoData& operator=(const GiphyInfoData&) = delete;

  int Get(const Hux::CStringW& gifId, GiphyInfo* out) override;

  // Nonzero when already bound; otherwise binds the client data's messenger database, loads and answers 0.
  int EnsureLoaded();
  // A new id only: cached, then written; 0 when the id is cached already or there is no database.
  int AddInfo(const GiphyInfo& info);
  // A cached id whose info differs: replaced, then saved; 0 otherwise or without a database.
  int UpdateInfo(const GiphyInfo& info);
  // Parses the ";"-separated "id,text" items once per bound period; 1 when every hot GIF is cached.
  int PrepareHotList(const Hux::CStringW& text);
  // 0 when the hot list is empty.
  int GetHotList(std::vector<HotItem>* out) const;
  // Every cached record in id order; 0 when the cache is empty.
  int GetAll(std::vector<GiphyInfo>* out) const;
  void Reset();

  static GiphyInfoRow ToRow(const GiphyInfo& info);
  static GiphyInfo FromRow(const GiphyInfoRow& row);

 private:
  void Load();
  // Caches the info under its id, the oldest cached id making room when the cache is full.
  void Put(const GiphyInfo& info);

  std::map<Hux::CStringW, GiphyInfo> infos_;
  std::deque<Hux::CStringW> order_;  // the cached ids, oldest first
  std::vector<HotItem> hotList_;
  IMessengerDB* db_ = nullptr;  // not owned
};

}  // namespace ns_kelu_messager

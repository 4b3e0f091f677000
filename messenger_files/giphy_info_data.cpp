/*
 * Keeps GIF descriptions in a bounded in-memory map backed by the messenger database, and holds
 * the parsed hot list. EnsureLoaded binds the database and fills the map through Load and Put;
 * after that AddInfo and UpdateInfo change the map first and the database second. The map and the
 * order queue hold the same ids, which is what lets Put find the oldest entry to drop. Reset
 * returns everything to the unbound state.
 */
#include "messenger_files/giphy_info_data.h"

#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"

namespace ns_kelu_messager {

// The text fields are shifted by name: secondText goes to first_text, text3 to second_text and
// text4 to third_text. FromRow reverses exactly this mapping, so the two must change together.
GiphyInfoRow GiphyInfoData::ToRow(const GiphyInfo& info) {
  GiphyInfoRow row;
  row.id = info.gifId;
  row.first_text = info.secondText;
  row.second_text = info.text3;
  row.url1 = info.renditions[0].url;
  row.number1 = info.renditions[0].size;
  row.url2 = info.renditions[1].url;
  row.number2 = info.renditions[1].size;
  row.url3 = info.renditions[2].url;
  row.number3 = info.renditions[2].size;
  row.third_text = info.text4;
  row.tags = JoinWithCommas(info.tags);
  return row;
}

GiphyInfo GiphyInfoData::FromRow(const GiphyInfoRow& row) {
  GiphyInfo info;
  info.gifId = row.id;
  info.secondText = row.first_text;
  info.text3 = row.second_text;
  info.renditions[0] = {row.url1, row.number1};
  info.renditions[1] = {row.url2, row.number2};
  info.renditions[2] = {row.url3, row.number3};
  info.text4 = row.third_text;
  info.tags = SplitCommaList(row.tags);
  return info;
}

int GiphyInfoData::Get(const Hux::CStringW& gifId, GiphyInfo* out) {
  auto it = infos_.find(gifId);
  if (it == infos_.end()) return 0;
  // A null out makes this a plain presence test, which PrepareHotList uses.
  if (out) *out = it->second;
  return 1;
}

int GiphyInfoData::EnsureLoaded() {
  if (db_) return 1;
  kelu_data::IKeluClientData* client = Hux::GetKeluClientData();
  // When no database is found, db_ stays null and the next call tries to bind again.
  db_ = client ? client->GetMessengerDB() : nullptr;
  Load();
  return 0;
}

void GiphyInfoData::Load() {
  std::vector<GiphyInfoRow> rows;
  if (!db_ || !db_->LoadGiphyInfos(rows)) return;
  for (const GiphyInfoRow& row : rows) {
    // A later row of the same id replaces an earlier one.
    if (!row.id.IsEmpty()) Put(FromRow(row));
  }
}

void GiphyInfoData::Put(const GiphyInfo& info) {
  auto it = infos_.find(info.gifId);
  if (it != infos_.end()) {
    // Replacing keeps the id's place in order_; pushing it again would put a duplicate in the
    // queue, and evicting that would drop a live entry.
    it->second = info;
    return;
  }
  infos_.emplace(info.gifId, info);
  order_.push_back(info.gifId);
  // The new id sits at the back, so the one dropped at 1001 entries is the oldest and not the one
  // just added.
  if (order_.size() > kMaxCachedGifs) {
    infos_.erase(order_.front());
    order_.pop_front();
  }
}

int GiphyInfoData::AddInfo(const GiphyInfo& info) {
  if (infos_.count(info.gifId)) return 0;
  // The info is cached even without a database, although the answer is then 0.
  Put(info);
  return db_ ? db_->AddGiphyInfo(ToRow(info)) : 0;
}

int GiphyInfoData::UpdateInfo(const GiphyInfo& info) {
  auto it = infos_.find(info.gifId);
  if (it == infos_.end() || it->second == info) return 0;
  it->second = info;
  return db_ ? db_->SaveGiphyInfo(ToRow(info)) : 0;
}

// "a,hi;b" gives (a, hi) and (b, b): an item without a comma serves as both id and text. Once the
// list holds items, further text is ignored until Reset.
int GiphyInfoData::PrepareHotList(const Hux::CStringW& text) {
  if (!hotList_.empty()) return 1;
  const std::u16string_view all = text.view();
  size_t start = 0;
  // start may equal the size after a trailing ";", which yields an empty item that is skipped. The
  // last item sets end to the size, so start passes it and the loop ends.
  while (start <= all.size()) {
    size_t end = all.find(u';', start);
    if (end == std::u16string_view::npos) end = all.size();
    const std::u16string_view item = all.substr(start, end - start);
    if (!item.empty()) {
      // Only the first comma splits, so the text itself may contain commas.
      const size_t comma = item.find(u',');
      if (comma == std::u16string_view::npos) {
        hotList_.emplace_back(Hux::CStringW(item), Hux::CStringW(item));
      } else {
        hotList_.emplace_back(Hux::CStringW(item.substr(0, comma)), Hux::CStringW(item.substr(comma + 1)));
      }
    }
    start = end + 1;
  }
  int all_cached = 1;
  for (const HotItem& item : hotList_) {
    if (!Get(item.first, nullptr)) all_cached = 0;
  }
  return all_cached;
}

int GiphyInfoData::GetHotList(std::vector<HotItem>* out) const {
  if (out) *out = hotList_;
  return hotList_.empty() ? 0 : 1;
}

int GiphyInfoData::GetAll(std::vector<GiphyInfo>* out) const {
  if (out) {
    out->clear();
    for (const auto& [id, info] : infos_) out->push_back(info);
  }
  return infos_.empty() ? 0 : 1;
}

void GiphyInfoData::Reset() {
  // Forgetting the database makes the next EnsureLoaded bind and load again.
  db_ = nullptr;
  infos_.clear();
  order_.clear();
  hotList_.clear();
}

}  // namespace ns_kelu_messager

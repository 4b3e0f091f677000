// The meeting-history store on main.db: one row per record. The manager holds records by pointer: those it
// creates stay its own until it releases them; those a load hands out belong to the store until the next load.
#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "hux/log.h"
#include "hux/main_db.h"
#include "kelu_data/meeting_history_data.h"

namespace kelu_data {
namespace {

class SqliteMeetingHistoryData : public IKLMeetingHistoryData {
 public:
  explicit SqliteMeetingHistoryData(Hux::MainDB& db) : db_(db) {
    db_.Exec(
        "CREATE TABLE IF NOT EXISTS meeting_history(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
        "topic TEXT NOT NULL, number INTEGER NOT NULL, start_time INTEGER NOT NULL, duration INTEGER NOT NULL, "
        "path_list TEXT NOT NULL)");
  }
  ~SqliteMeetingHistoryData() override {
    for (MeetingHistoryRecord* r : created_) delete r;
  }

  MeetingHistoryRecord* CreateRecord() override {
    auto* record = new MeetingHistoryRecord();
    created_.push_back(record);
    return record;
  }

  int64_t StoreRecord(MeetingHistoryRecord* record) override {
    if (!record) return 0;
    if (record->id == 0) {
      if (!db_.Run("INSERT INTO meeting_history(kind, topic, number, start_time, duration, path_list) "
                   "VALUES(?, ?, ?, ?, ?, ?)",
                   {int64_t{record->kind}, record->topic, record->meetingNumber, record->startTime,
                    int64_t{record->duration}, record->pathList})) {
        Hux::LogError("history", "cannot store a meeting-history record");
        return 0;
      }
      record->id = db_.LastInsertRowId();
    } else if (!db_.Run("UPDATE meeting_history SET kind = ?, topic = ?, number = ?, start_time = ?, duration = ?, "
                        "path_list = ? WHERE id = ?",
                        {int64_t{record->kind}, record->topic, record->meetingNumber, record->startTime,
                         int64_t{record->duration}, record->pathList, record->id})) {
      Hux::LogError("history", "cannot update meeting-history record %lld", static_cast<long long>(record->id));
      return 0;
    }
    return record->id;
  }

  // Records from elsewhere (the web service's lists) are freed here too; loaded ones stay with the store.
  void ReleaseRecord(MeetingHistoryRecord* record) override {
    if (!record) return;
    for (const auto& loaded : loaded_)
      if (loaded.get() == record) return;
    auto it = std::find(created_.begin(), created_.end(), record);
    if (it != created_.end()) created_.erase(it);
    delete record;
  }

  int Load() override {
    loaded_.clear();
    auto stmt = db_.Prepare(
        "SELECT id, kind, topic, number, start_time, duration, path_list FROM meeting_history "
        "ORDER BY start_time DESC, id DESC");
    if (!stmt) return 0;
    while (stmt->Step() == Hux::MainDBStatement::kRow) {
      auto r = std::make_unique<MeetingHistoryRecord>();
      r->id = stmt->ColumnInt64(0);
      r->kind = static_cast<int32_t>(stmt->ColumnInt64(1));
      r->topic = stmt->ColumnText(2);
      r->meetingNumber = stmt->ColumnInt64(3);
      r->startTime = stmt->ColumnInt64(4);
      r->duration = static_cast<int32_t>(stmt->ColumnInt64(5));
      r->pathList = stmt->ColumnText(6);
      loaded_.push_back(std::move(r));
    }
    loadedOnce_ = true;
    return static_cast<int>(loaded_.size());
  }

  int GetCount() override {
    EnsureLoaded();
    return static_cast<int>(loaded_.size());
  }

  MeetingHistoryRecord* GetAt(int index) override {
    EnsureLoaded();
    if (index < 0 || index >= static_cast<int>(loaded_.size())) return nullptr;
    return loaded_[static_cast<size_t>(index)].get();
  }

  MeetingHistoryRecord* FindById(int64_t id) override {
    if (id == 0) return nullptr;
    for (MeetingHistoryRecord* r : created_)
      if (r->id == id) return r;
    EnsureLoaded();
    for (const auto& r : loaded_)
      if (r->id == id) return r.get();
    return nullptr;
  }

  // The web service confirms a deletion by the record's id; the second value carries nothing we keep.
  void ApplyDelete(intptr_t id, intptr_t) override {
    if (id <= 0) return;
    db_.Run("DELETE FROM meeting_history WHERE id = ?", {static_cast<int64_t>(id)});
    Load();
  }

  // Updates arrive as the server's own records; the local rows stay as they are and the list is read again.
  void ApplyUpdate(intptr_t) override { Load(); }
  void ApplyUpdateAndRefresh(intptr_t) override { Load(); }

  // One history per data folder: the other accounts' records already sit in this table, so merging moves
  // nothing. It counts as done only while the table can be read, so a damaged store is merged again later.
  int MergeUsersHistory(const Hux::CStringW&, const std::set<Hux::CStringW>&) override {
    auto stmt = db_.Prepare("SELECT count(*) FROM meeting_history");
    if (stmt && stmt->Step() == Hux::MainDBStatement::kRow) return 1;
    Hux::LogError("history", "cannot read the meeting history to merge it");
    return 0;
  }
  // The store's list is read again, and the manager's copy is owed one reload.
  void CompleteHistoryMerge(const Hux::CStringW&) override {
    Load();
    reloadOwed_ = true;
  }
  int NeedsHistoryReload() override { return std::exchange(reloadOwed_, false) ? 1 : 0; }

 private:
  void EnsureLoaded() {
    if (!loadedOnce_) Load();
  }

  Hux::MainDB& db_;
  std::vector<MeetingHistoryRecord*> created_;
  std::vector<std::unique_ptr<MeetingHistoryRecord>> loaded_;
  bool loadedOnce_ = false;
  bool reloadOwed_ = false;
};

}  // namespace

std::unique_ptr<IKLMeetingHistoryData> CreateSqliteMeetingHistoryData(Hux::MainDB& db) {
  return std::make_unique<SqliteMeetingHistoryData>(db);
}

}  // namespace kelu_data

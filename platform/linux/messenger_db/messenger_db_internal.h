#pragma once
// Helpers shared by the files of SqliteMessengerDB.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"
#include "sqlite_statement.h"

// Every operation starts here: fails with the given value without an open database or when a test
// double refuses the operation.
#define KDB_ENTER(fail_value) \
  if (!Enter(__func__)) return fail_value

namespace messenger_db_internal {

// Reads every row into `rows`, room for `expected` of them made first; false when the read failed
// part-way. A reader either returns its row or fills one made in place, so a large row is not moved.
template <typename Row, typename ReadFn>
bool ReadRows(SqliteStatement& st, std::vector<Row>& rows, ReadFn read, size_t expected = 0) {
  rows.reserve(expected);
  while (st.Step()) {
    if constexpr (std::is_invocable_v<ReadFn&, SqliteStatement&, Row&>)
      read(st, rows.emplace_back());
    else
      rows.push_back(read(st));
  }
  return st.valid();
}

// Reads every row; the out list changes only when the whole read succeeded.
template <typename Row, typename ReadFn>
int LoadAll(SqliteStatement& st, std::vector<Row>& out, ReadFn read) {
  std::vector<Row> rows;
  if (!ReadRows(st, rows, read)) return 0;
  out = std::move(rows);
  return 1;
}

// Hands every row over as it is read; 0 when the read failed part-way.
template <typename Row, typename ReadFn>
int ForEachRow(SqliteStatement& st, const std::function<void(Row&&)>& each, ReadFn read) {
  while (st.Step()) each(read(st));
  return st.valid() ? 1 : 0;
}

// Length-prefixed encodings of the composite fields; decoding stops cleanly at malformed bytes.
std::string EncodeTexts(const std::set<Hux::CStringW>& texts);
std::set<Hux::CStringW> DecodeTexts(std::string_view bytes);
std::string EncodeExtensionItems(const std::vector<MessageExtensionItem>& items);
std::vector<MessageExtensionItem> DecodeExtensionItems(std::string_view bytes);
std::string EncodeE2EInfo(const MessageE2EInfo& info);
MessageE2EInfo DecodeE2EInfo(std::string_view bytes);

// Setting kinds and list numbers inside one account database.
enum SettingKind : int {
  kTimeSetting = 1,
  kStringSetting = 2,
  kAccountValue = 3,
  kMetricsRecordA = 4,
  kMetricsRecordB = 5,
  kMetricsRecordC = 6,
  kMetricsRecordD = 7,
  kMetricsPair = 8,
  kInternalSetting = 9,
};

enum ListId : int {
  kIdSetA = 1,
  kIdSetB = 2,
  kIdSetC = 3,
  kSessionMarks = 4,
  kJidListA = 5,
  kJidListB = 6,
  kHiddenSessions = 7,
  kPrivateStickers = 8,
  kContactSet = 9,
};

}  // namespace messenger_db_internal

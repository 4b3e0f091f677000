/*
 * Compares call records and converts them to and from messenger database rows; both conversions
 * must cover the same fields, or a value is lost between snapshot and database.
 */
#include "sync/call_history_record.h"

#include "kelu_data/messenger_rows.h"

namespace {
// Indexes into CallHistoryRecord::texts of texts 5 and 8.
constexpr int kText5 = 3;
// The array starts at text 2, so an index is the text number less 2: text 8 is at 6.
constexpr int kText8 = 6;
}  // namespace

bool CallHistoryRecord::operator==(const CallHistoryRecord& o) const {
  if (kind != o.kind || type != o.type || callId != o.callId || firstValue != o.firstValue || status != o.status ||
      secondValue != o.secondValue)
    return false;
  for (int i = 0; i < 7; ++i) {
    if (i == kText5 || i == kText8) continue;
    if (texts[i] != o.texts[i]) return false;
  }
  return true;
}

CallHistoryRow CallRecordToRow(const CallHistoryRecord& record) {
  CallHistoryRow row;
  row.row_id = record.rowId;
  row.kind = record.kind;
  row.type = record.type;
  row.texts[0] = record.callId;
  // Row text 0 is the call id, so the others move up by one: texts[6] becomes row text 7.
  for (int i = 0; i < 7; ++i) row.texts[i + 1] = record.texts[i];
  row.first_value = record.firstValue;
  row.status = record.status;
  row.second_value = record.secondValue;
  return row;
}

CallHistoryRecord CallRowToRecord(const CallHistoryRow& row) {
  CallHistoryRecord record;
  record.rowId = row.row_id;
  record.kind = static_cast<int32_t>(row.kind);
  record.type = static_cast<int32_t>(row.type);
  record.callId = row.texts[0];
  for (int i = 0; i < 7; ++i) record.texts[i] = row.texts[i + 1];
  record.firstValue = row.first_value;
  record.status = static_cast<int32_t>(row.status);
  record.secondValue = row.second_value;
  return record;
}

/*
 * Turns private-store records into database rows and back, and runs the local copy's operations on
 * top of that. A record's two value maps travel as JSON texts: PSRecordToRow writes them on the
 * way into the database, PSRowToRecord parses them on the way out. Rows are looked up by the whole
 * triple, while the sync state is saved under names formed from the element alone.
 */
#include "sync/ps_record.h"

#include <json/value.h>

#include "sync/json_writer.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "kelu_data/messenger_db.h"

namespace ns_kelu_syncer {

namespace {

const Hux::CStringW& PrivateNamespace() {
  static const Hux::CStringW text(u"jabber:iq:private");
  return text;
}
const Hux::CStringW& NotifyNamespace() {
  static const Hux::CStringW text(u"kelu:iq:notify");
  return text;
}

// Stored value texts are a handful of settings; anything near this size is damage, not data.
constexpr size_t kMaxValueTextBytes = 1u << 20;
constexpr int kMaxValueTextDepth = 8;

// The parts all end up as the same string type, so a swapped element and key would compile; the
// order is that of PSKeyTriple.
PSKeyTriple Triple(const char16_t* element, const char16_t* key, const Hux::CStringW& nameSpace) {
  return PSKeyTriple{Hux::CStringW(element), Hux::CStringW(key), nameSpace};
}

Hux::CStringW JsonTextOf(const PSValueMap& values) {
  std::string text;
  PSValueToJson(values, text);
  return Hux::CStringW(Hux::Utf8ToUtf16(text));
}

PSValueMap ValuesOf(const Hux::CStringW& text) {
  PSValueMap values;
  // The result can be dropped: on failure the map stays as it was, which here means empty.
  PSValueFromJson(Hux::Utf16ToUtf8(text.view()), values);
  return values;
}

}  // namespace

PSKeyTriple GetPSKeyMucNotify() { return Triple(u"mucnotify", u"kelu:notify:mucnotify", NotifyNamespace()); }
PSKeyTriple GetPSKeyOverallConfig() {
  return Triple(u"overallconfig", u"kelu:notify:overallconfig", PrivateNamespace());
}
PSKeyTriple GetPSKeyDnd() { return Triple(u"dnd", u"kelu:notify:dnd", NotifyNamespace()); }
PSKeyTriple GetPSKeySnooze() { return Triple(u"snooze", u"kelu:notify:snooze", NotifyNamespace()); }
PSKeyTriple GetPSKeyInCall() { return Triple(u"in_call", u"kelu:notify:incall", PrivateNamespace()); }
PSKeyTriple GetPSKeyDndNow() { return Triple(u"dndnow", u"kelu:notify:dndnow", NotifyNamespace()); }

bool PSValueToJson(const PSValueMap& values, std::string& out) {
  // Left null when empty, so an empty map is written as "null".
  Json::Value root;
  for (const auto& [name, value] : values) root[name] = Json::Value(value);
  out = ns_json::FastWriter().write(root);
  return true;
}

bool PSValueFromJson(std::string_view text, PSValueMap& values) {
  if (text.empty()) return false;
  Json::Value root;
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = kMaxValueTextBytes;
  limits.max_depth = kMaxValueTextDepth;
  if (!Hux::ParseOutsideJson(text, &root, nullptr, limits)) return false;
  // Has to count as success, since an empty map is written as null: {} becomes "null\n" and reads
  // back as {}.
  if (root.isNull()) return true;
  if (!root.isObject()) return false;
  // Nothing is written to the map before this point, so a refusal above leaves it untouched. From
  // {"a":"1","b":2} only a is set.
  for (const std::string& name : root.getMemberNames()) {
    const Json::Value& member = root[name];
    if (member.isString()) values[name] = member.asString();
  }
  return true;
}

PSItemRow PSRecordToRow(const SyncRecord& record) {
  PSItemRow row;
  // -1 stays -1; 4294967301 would become 5.
  row.row_id = static_cast<int32_t>(record.rowId);
  row.name_space = record.triple.nameSpace;
  row.element = record.triple.element;
  row.key = record.triple.key;
  row.entry_text = JsonTextOf(record.entryValues);
  row.element_text = JsonTextOf(record.elementValues);
  return row;
}

SyncRecord PSRowToRecord(const PSItemRow& row) {
  SyncRecord record;
  record.rowId = row.row_id;
  record.triple = PSKeyTriple{row.element, row.key, row.name_space};
  record.entryValues = ValuesOf(row.entry_text);
  record.elementValues = ValuesOf(row.element_text);
  return record;
}

Hux::CStringW MakePSLocalKey(const PSKeyTriple& triple) { return Hux::CStringW(u"com.kelu.us.ps.") + triple.element; }
Hux::CStringW MakePSLocalStateKey(const PSKeyTriple& triple) { return Hux::CStringW(u"mm_ps_") + triple.element; }

bool LoadPSLocalCopy(IMessengerDB* db, const PSKeyTriple& triple, std::vector<SyncRecord>& out) {
  if (!db) return false;
  std::vector<PSItemRow> rows;
  // The database takes the namespace first, unlike the triple's own order. Rows gather in a local
  // list, so a failed load adds nothing to out; a good one appends without clearing it.
  if (!db->LoadPSItems(triple.nameSpace, triple.element, triple.key, rows)) return false;
  for (const PSItemRow& row : rows) out.push_back(PSRowToRecord(row));
  return true;
}

bool DeletePSLocalCopy(IMessengerDB* db, const PSKeyTriple& triple) {
  return db && db->DeletePSItems(triple.nameSpace, triple.element, triple.key) != 0;
}

bool AddPSLocalItem(IMessengerDB* db, SyncRecord& record) {
  if (!db) return false;
  PSItemRow stored;
  if (!db->AddPSItem(PSRecordToRow(record), stored)) return false;
  // Later updates and deletes build their row from this id, so it is taken from the row the
  // database reports.
  record.rowId = stored.row_id;
  return true;
}

bool DeletePSLocalItem(IMessengerDB* db, const SyncRecord& record) {
  return db && db->DeletePSItem(PSRecordToRow(record)) != 0;
}

bool UpdatePSLocalItem(IMessengerDB* db, const SyncRecord& record) {
  return db && db->UpdatePSItem(PSRecordToRow(record)) != 0;
}

bool SavePSLocalState(IMessengerDB* db, const PSKeyTriple& triple, int32_t state) {
  // For the element dnd the names are mm_ps_dnd, then com.kelu.us.ps.dnd; both have the same type,
  // so a swap would compile.
  return db && db->SavePSSyncState(MakePSLocalStateKey(triple), MakePSLocalKey(triple), state) != 0;
}

}  // namespace ns_kelu_syncer

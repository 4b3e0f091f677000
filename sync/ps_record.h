#pragma once
// Private-store items: the key triple that names one, the record held in memory, the JSON texts of its
// value maps in the local copy, and the local copy's rows in the messenger database.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/private_store_request.h"

class IMessengerDB;
struct PSItemRow;

namespace ns_kelu_syncer {

using qvx_xmpp::PSValueMap;

// Held in memory order: element, key (the stored element's namespace), namespace (of the query).
struct PSKeyTriple {
  Hux::CStringW element;
  Hux::CStringW key;
  Hux::CStringW nameSpace;

  bool IsValid() const { return !element.IsEmpty() && !key.IsEmpty() && !nameSpace.IsEmpty(); }
  bool operator==(const PSKeyTriple&) const = default;
  auto operator<=>(const PSKeyTriple&) const = default;
};

PSKeyTriple GetPSKeyMucNotify();
PSKeyTriple GetPSKeyOverallConfig();
PSKeyTriple GetPSKeyDnd();
PSKeyTriple GetPSKeySnooze();
PSKeyTriple GetPSKeyInCall();
PSKeyTriple GetPSKeyDndNow();

struct SyncRecord {
  int64_t rowId = -1;  // -1 while the item has no row in the local copy
  PSKeyTriple triple;
  PSValueMap entryValues;    // one entry of the stored element
  PSValueMap elementValues;  // the stored element's own values

  // The row id takes no part.
  bool operator==(const SyncRecord& o) const {
    return triple == o.triple && entryValues == o.entryValues && elementValues == o.elementValues;
  }
};

// Compact JSON, non-ASCII as \u escapes, one member per entry in key order, then a newline; an empty
// map gives "null\n". Always true.
bool PSValueToJson(const PSValueMap& values, std::string& out);
// Sets one entry per string member of a JSON object (other members are skipped; entries the text does
// not name stay). "null" is an empty object. False, with the map untouched, for an empty text and for
// text that is malformed, too deep, too large or not an object.
bool PSValueFromJson(std::string_view text, PSValueMap& values);

// The row keeps the low 32 bits of the row id; a value text that does not parse gives an empty map.
PSItemRow PSRecordToRow(const SyncRecord& record);
SyncRecord PSRowToRecord(const PSItemRow& row);

// Local names formed from the triple's element.
Hux::CStringW MakePSLocalKey(const PSKeyTriple& triple);
Hux::CStringW MakePSLocalStateKey(const PSKeyTriple& triple);

// The local copy. Every operation answers false without a database.
bool LoadPSLocalCopy(IMessengerDB* db, const PSKeyTriple& triple, std::vector<SyncRecord>& out);
bool DeletePSLocalCopy(IMessengerDB* db, const PSKeyTriple& triple);
// On success the record takes the stored row's id.
bool AddPSLocalItem(IMessengerDB* db, SyncRecord& record);
bool DeletePSLocalItem(IMessengerDB* db, const SyncRecord& record);
bool UpdatePSLocalItem(IMessengerDB* db, const SyncRecord& record);
bool SavePSLocalState(IMessengerDB* db, const PSKeyTriple& triple, int32_t state);

}  // namespace ns_kelu_syncer

/*
 * Converts and checks small values for the messenger: peers' JSON and file names, number texts,
 * calendar times and history spans. Input that does not fit comes back as 0, an empty text or,
 * from the time functions, -1. The pair parser is built from the split and the single-number
 * parser, and the small-picture test from the type test.
 */
#include "messenger/messenger_helpers.h"

#include <json/value.h>

#include "hux/number.h"
#include "hux/outside_json.h"
#include "hux/random.h"
#include "hux/string_convert.h"
#include "e2e/message_send_record.h"
#include "messenger/messenger.h"

namespace ns_kelu_messager {

Hux::CStringW ScreenNameOf(const Hux::CStringW& message) {
  // A peer's text: read with the bounded reader, which never throws on deep nesting.
  Json::Value root;
  if (message.IsEmpty() || !Hux::ParseOutsideJsonObject(Hux::Utf16ToUtf8(message.view()), &root)) return {};
  const Json::Value& name = root["screenname"];
  if (!name.isString()) return {};
  return Hux::FromUtf8(name.asCString());
}

// Both ends are included: for 3 and 7 the remainder is taken by 5, giving 0 to 4 and so 3 to 7.
// The result is 0 unless a is below b.
uint32_t CKeluMessenger::RandomInRange(uint32_t a, uint32_t b) {
  if (a >= b) return 0;
  return a + static_cast<uint32_t>(k_rand()) % (b - a + 1);
}

int ParseInt64Text(const Hux::CStringW& text, int64_t* out) {
  if (text.IsEmpty()) return 0;
  return Hux::StringToInt64(text, out) ? 1 : 0;
}

// "7:8:9" splits into "7" and "8:9". An empty left part is accepted, as in ":5".
int SplitAtColon(const Hux::CStringW& text, Hux::CStringW* left, Hux::CStringW* right) {
  const int colon = text.Find(u':');
  if (text.IsEmpty() || colon < 0 || colon + 1 == text.GetLength()) return 0;
  if (left) *left = text.Left(colon);
  if (right) *right = text.Mid(colon + 1);
  return 1;
}

// The split's result needs no test: when it fails, both parts stay empty, which ParseInt64Text
// refuses. For "12:x", a is already written although the result is 0.
int ParseInt64Pair(const Hux::CStringW& text, int64_t* a, int64_t* b) {
  Hux::CStringW left;
  Hux::CStringW right;
  SplitAtColon(text, &left, &right);
  return ParseInt64Text(left, a) && ParseInt64Text(right, b) ? 1 : 0;
}

void Int64ToWideText(Hux::CStringW* out, int64_t value) {
  if (out) *out = Hux::Int64ToStringW(value);
}

Hux::CStringA Int64ToNarrowString(int64_t value) { return Hux::Int64ToString(value); }
Hux::CStringA IntToNarrowString(int32_t value) { return Hux::IntToString(value); }

time_t UtcFieldsAsLocalTime(time_t seconds) {
  struct tm fields {};
  if (!gmtime_r(&seconds, &fields)) return -1;
  // Makes mktime read the fields as summer time: in a zone at UTC+1, +2 in summer, the result is
  // 7200 seconds below the input.
  fields.tm_isdst = 1;
  return mktime(&fields);
}

time_t LocalFieldsAsTime(time_t seconds) {
  struct tm fields {};
  if (!localtime_r(&seconds, &fields)) return -1;
  // In that same zone a summer time comes back 3600 seconds later, a winter time unchanged.
  fields.tm_isdst = 0;
  return mktime(&fields);
}

int IsAutoDownloadPictureType(int type) { return type == 1 || type == 5 || type == 6 ? 1 : 0; }

int IsSmallPictureRecord(const MessageSendRecord& record) {
  // A record names its picture by a local path.
  return IsAutoDownloadPictureType(record.kind) && !record.localPath.IsEmpty() && record.fileSize >= 0 &&
                 record.fileSize <= kSmallPictureBytes
             ? 1
             : 0;
}

Hux::CStringW SafeBaseName(const Hux::CStringW& name) {
  Hux::CStringW base;
  for (int i = 0; i < name.GetLength(); ++i) {
    const char16_t c = name[i];
    if (c == u'/' || c == u'\\') {
      // Starting over at each separator leaves the last component: "a/b\c.png" gives "c.png", and
      // "dir/" gives nothing.
      base = Hux::CStringW();
    } else if (c != 0) {
      base += c;
    }
  }
  if (base.GetLength() > kMaxBaseNameUnits) base = base.Left(kMaxBaseNameUnits);
  // Tested after NULs are dropped, so two dots with a NUL between them are caught too.
  if (base == u"." || base == u"..") return Hux::CStringW();
  return base;
}

::SyncRangeRow SyncRangeRowOf(const HistoryRange& range) {
  ::SyncRangeRow row;
  row.id = range.id;
  row.start = range.start;
  row.end = range.end;
  return row;
}

HistoryRange HistoryRangeOf(const ::SyncRangeRow& row) {
  HistoryRange range;
  range.id = row.id;
  range.start = row.start;
  range.end = row.end;
  return range;
}

}  // namespace ns_kelu_messager

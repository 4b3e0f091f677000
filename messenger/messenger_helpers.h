#pragma once
// Small stateless helpers of the messenger: integer texts, splits at ':', time-zone conversions, the
// picture test for automatic downloads and the safe base name of a peer's file name.

#include <cstdint>
#include <ctime>

#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_files/file_sync_records.h"

namespace ns_kelu_messager {

struct MessageSendRecord;

// 0 for an empty text; else whether the text is a 64-bit decimal (the value goes to `out`).
int ParseInt64Text(const Hux::CStringW& text, int64_t* out);
// 0 for an empty text, one without ':' or one whose first ':' ends it (outputs untouched); else the parts
// around the first ':' and 1.
int SplitAtColon(const Hux::CStringW& text, Hux::CStringW* left, Hux::CStringW* right);
// "a:b" as two 64-bit decimals; 1 when both parse (b is parsed only when a did).
int ParseInt64Pair(const Hux::CStringW& text, int64_t* a, int64_t* b);
void Int64ToWideText(Hux::CStringW* out, int64_t value);
Hux::CStringA Int64ToNarrowString(int64_t value);
Hux::CStringA IntToNarrowString(int32_t value);
// UTC calendar fields read again as local time (daylight saving assumed), and local fields read as standard time.
time_t UtcFieldsAsLocalTime(time_t seconds);
time_t LocalFieldsAsTime(time_t seconds);
// The requester's name a subscription request's text may carry as JSON {"screenname": ...}; empty otherwise.
Hux::CStringW ScreenNameOf(const Hux::CStringW& message);
// 1 for the picture types 1, 5 and 6.
int IsAutoDownloadPictureType(int type);
// 1 for a valid picture record of at most 61440 bytes.
int IsSmallPictureRecord(const MessageSendRecord& record);
constexpr int64_t kSmallPictureBytes = 0xF000;
// The last path component of a peer's file name, without NUL, bounded; empty when nothing safe remains.
Hux::CStringW SafeBaseName(const Hux::CStringW& name);
constexpr int kMaxBaseNameUnits = 128;

// A synced span as the database row keeps it, and back.
::SyncRangeRow SyncRangeRowOf(const HistoryRange& range);
HistoryRange HistoryRangeOf(const ::SyncRangeRow& row);

}  // namespace ns_kelu_messager

/*
 * Builds the two transcripts in one pass over the records each: a switch record sets whether what
 * follows is written, and the others become one line of time and text.
 */
#include "scheduling/transcript_text.h"

#include "hux/time.h"

namespace {

Hux::CStringW TimeOfDay(int64_t seconds) { return Hux::CTime(seconds).Format(u"%H:%M:%S", 31); }

}  // namespace

bool IsSwitchRecord(const ChatRecord& r) {
  return r.senderId == 0 && r.receiverId == 0 && r.senderName.IsEmpty() && r.receiverName.IsEmpty();
}

bool IsSwitchRecord(const CaptionRecord& r) { return r.caption.IsEmpty(); }

Hux::CStringW BuildChatTranscript(const std::vector<ChatRecord>& records, const ChatLabels& labels) {
  Hux::CStringW out;
  // Writing starts off, so records ahead of the first switch record are dropped.
  int32_t on = 0;
  for (const ChatRecord& r : records) {
    if (IsSwitchRecord(r)) {
      on = r.switchValue;
      continue;
    }
    Hux::CStringW line = TimeOfDay(r.time) + u"\t " + labels.from + u" " + r.senderName;
    if (r.receiverId != 0) {
      line += u"  " + labels.to + u"  ";
      if (r.kind == 1) {
        line += labels.allPanelists;
      } else if (r.kind == 2) {
        // No space is added, as the default label brings its own.
        line += r.receiverName + labels.allPanelistsAdded;
      } else {
        line += r.receiverName;
      }
    }
    // Tested apart from the receiver, so a kind 3 record with receiverId 0 is marked too.
    if (r.kind == 3) line += labels.privately;
    line += u" : " + r.message;
    if (on != 0) out += line + u"\r\n";
  }
  return out;
}

Hux::CStringW BuildCaptionTranscript(const std::vector<CaptionRecord>& records) {
  Hux::CStringW out;
  int32_t on = 0;
  for (const CaptionRecord& r : records) {
    if (IsSwitchRecord(r)) {
      on = r.switchValue;
      continue;
    }
    if (on != 0) out += TimeOfDay(r.time) + u" " + r.caption + u"\r\n";
  }
  return out;
}

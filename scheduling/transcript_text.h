#pragma once
// The text of a meeting's chat.txt and closed_caption.txt: one line per entry, CR LF after each, written only
// while the last switch record turned writing on.

#include <vector>

#include "hux/cstring.h"
#include "kelu_data/meeting_history_data.h"

struct ChatLabels {
  Hux::CStringW privately = u"(privately)";
  Hux::CStringW from = u"From";
  Hux::CStringW to = u"To";
  Hux::CStringW allPanelists = u"All Panelists";
  Hux::CStringW allPanelistsAdded = u" and  All Panelists";
};

bool IsSwitchRecord(const ChatRecord& r);
bool IsSwitchRecord(const CaptionRecord& r);
// Empty when no line was written.
Hux::CStringW BuildChatTranscript(const std::vector<ChatRecord>& records, const ChatLabels& labels);
Hux::CStringW BuildCaptionTranscript(const std::vector<CaptionRecord>& records);

#pragma once
// The host's meeting-history store and in-meeting data store, as the meeting manager uses them. Records
// handed out stay owned by the store: they go back with ReleaseRecord.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

// One meeting-history record; the path list holds the URL-encoded recording folders joined with ';'.
struct MeetingHistoryRecord {
  int64_t id = 0;
  int32_t kind = 0;
  Hux::CStringW topic;
  int64_t meetingNumber = 0;
  int64_t startTime = 0;  // seconds since 1970
  int32_t duration = 0;   // minutes
  Hux::CStringW pathList;
};

// One chat entry of a meeting. kind: 1 to all panelists, 2 to a receiver and all panelists, 3 private.
struct ChatRecord {
  Hux::CStringW text1, text2;
  Hux::CStringW message;
  int64_t time = 0;  // seconds since 1970
  int32_t switchValue = 0;
  int32_t senderId = 0;
  int32_t receiverId = 0;
  Hux::CStringW senderName;
  Hux::CStringW receiverName;
  int32_t kind = 0;
  Hux::CStringW text3, text4;
};

// One closed-caption entry of a meeting.
struct CaptionRecord {
  Hux::CStringW text1, text2;
  Hux::CStringW caption;
  int64_t time = 0;
  int32_t switchValue = 0;
};

namespace Hux {
class MainDB;
}

namespace kelu_data {

class HUX_API IKLMeetingHistoryData {
 public:
  virtual ~IKLMeetingHistoryData() = default;
  // A new record, not yet stored; null when none can be made.
  virtual MeetingHistoryRecord* CreateRecord() = 0;
  // Stores the record (new or again) and answers its id; 0 on failure.
  virtual int64_t StoreRecord(MeetingHistoryRecord* record) = 0;
  virtual void ReleaseRecord(MeetingHistoryRecord* record) = 0;
  // Loads the stored records and answers their count.
  virtual int Load() = 0;
  virtual int GetCount() = 0;
  virtual MeetingHistoryRecord* GetAt(int index) = 0;
  virtual MeetingHistoryRecord* FindById(int64_t id) = 0;
  // The service's history results: a deletion, and the two kinds of update.
  virtual void ApplyDelete(intptr_t a, intptr_t b) = 0;
  virtual void ApplyUpdate(intptr_t value) = 0;
  virtual void ApplyUpdateAndRefresh(intptr_t value) = 0;
  // The partner upgrade's merge of other accounts' history into `userId`'s (nonzero when merged), its
  // completion, and whether the manager's list must then be reloaded. A store with nothing to merge keeps
  // these answers.
  virtual int MergeUsersHistory(const Hux::CStringW& /*userId*/, const std::set<Hux::CStringW>& /*userIds*/) {
    return 1;
  }
  virtual void CompleteHistoryMerge(const Hux::CStringW& /*userId*/) {}
  virtual int NeedsHistoryReload() { return 0; }
};

class HUX_API IKeluMeetingData {
 public:
  virtual ~IKeluMeetingData() = default;
  virtual int HasChatSource() = 0;
  virtual int HasCaptionSource() = 0;
  // Fill a text and the entries of the running meeting; false when the source has nothing to give.
  virtual bool GetChatRecords(Hux::CStringW& text, std::vector<ChatRecord>& out) = 0;
  virtual bool GetCaptionRecords(Hux::CStringW& text, std::vector<CaptionRecord>& out) = 0;
  // Called once the entries were used.
  virtual void CloseChatSource() = 0;
  virtual void CloseCaptionSource() = 0;
};

// The history store on the main database (table meeting_history). Records it hands out by Load belong to it
// until the next Load; created ones until released.
HUX_API std::unique_ptr<IKLMeetingHistoryData> CreateSqliteMeetingHistoryData(Hux::MainDB& db);

}  // namespace kelu_data

namespace Hux {
HUX_API kelu_data::IKLMeetingHistoryData* GetMeetingHistoryData();
HUX_API void HostInstallMeetingHistoryData(kelu_data::IKLMeetingHistoryData* store);
HUX_API kelu_data::IKeluMeetingData* GetKeluMeetingData();
HUX_API void HostInstallKeluMeetingData(kelu_data::IKeluMeetingData* store);
}  // namespace Hux

// Meeting history records, the transcripts written when a meeting ends, and the service's history results.

#include <algorithm>

#include "hux/file.h"
#include "hux/log.h"
#include "hux/main_db.h"
#include "hux/string_convert.h"
#include "scheduling/meeting_mgr_host.h"
#include "scheduling/pt_meeting_mgr.h"
#include "scheduling/transcript_text.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int32_t kRecordingKind = 3;

Hux::CStringA EncodeFolder(const Hux::CStringW& folder) {
  return Hux::CStringA(Hux::UrlEncode(Hux::Utf16ToUtf8(folder.view())));
}

// The file in the first folder of an encoded path list.
Hux::CStringW TranscriptPath(const Hux::CStringA& pathList, const char16_t* name) {
  // With the list "rec1;rec2" and the name "chat.txt" the result is chat.txt inside rec1. A list
  // without ';' is taken as a single folder.
  Hux::CStringW folders(Hux::Utf8ToUtf16(Hux::UrlDecode(pathList.view())));
  const int sep = folders.Find(u';');
  const Hux::CStringW first = sep < 0 ? folders : folders.Left(sep);
  return Hux::CFileName::Join(first, name);
}

// A failure is only logged, so the rest of the work at meeting end goes on.
void WriteTranscript(const Hux::CStringW& path, const Hux::CStringW& text) {
  const std::string utf8 = Hux::Utf16ToUtf8(text.view());
  Hux::CFile file;
  // The whole file is replaced, so an older, longer transcript leaves no tail behind.
  if (!file.CreateAlways(path, Hux::CFile::kWrite) || !file.Write(utf8.data(), utf8.size()))
    Hux::LogError("meetings", "a meeting transcript could not be written");
}

}  // namespace

void CKLPTMeetingMgr::SetChatSaveLabels(const Hux::CStringW& privately, const Hux::CStringW& from,
                                        const Hux::CStringW& unused1, const Hux::CStringW& unused2,
                                        const Hux::CStringW& to, const Hux::CStringW& allPanelists,
                                        const Hux::CStringW& allPanelistsAdded) {
  // The order must match the indexes SaveTranscripts reads: 0, 1, 4, 5 and 6. Slots 2 and 3 are
  // stored but not read there. An empty label replaces the default too.
  const Hux::CStringW* labels[7] = {&privately, &from, &unused1, &unused2, &to, &allPanelists, &allPanelistsAdded};
  for (int i = 0; i < 7; ++i) chatLabels_[i] = *labels[i];
}

void CKLPTMeetingMgr::SetChatSavePath(int64_t, const Hux::CStringW&, const Hux::CStringW& path) {
  // Kept until OnMeetingEnded uses or drops it.
  chatSavePath_ = path;
}

// The first recording of a meeting creates and stores one history record; later ones add their
// folder to that record. Kind, topic, number and start time stay those of the first recording.
void CKLPTMeetingMgr::OnStartRecording(const Hux::CStringW& topic, int64_t meetingNumber, const Hux::CStringW& folder) {
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  if (folder.IsEmpty() || !store) return;
  // The open record stays with the manager until OnMeetingEnded releases it through the same
  // store.
  if (!openHistory_) {
    openHistory_ = store->CreateRecord();
    if (!openHistory_) return;
  }
  const Hux::CStringA encoded = EncodeFolder(folder);
  Hux::CStringA list(Hux::Utf16ToUtf8(openHistory_->pathList.view()));
  // The list is worked on in its encoded form, joined with ';'. Recording into "A" and then "B"
  // gives "A;B", and a folder whose encoded text is already in the list is not added again.
  if (list.IsEmpty()) {
    list = encoded;
  } else if (list.Find(encoded.c_str()) < 0) {
    list += ";";
    list += encoded;
  }
  openHistory_->pathList = Hux::CStringW(Hux::Utf8ToUtf16(list.view()));
  // A non-zero id means the record was stored before, so only the longer path list needs saving.
  if (openHistoryId_ != 0) {
    store->StoreRecord(openHistory_);
    return;
  }
  openHistory_->kind = kRecordingKind;
  openHistory_->topic = topic.IsEmpty() ? Hux::CStringW(u"My Meeting") : topic;
  openHistory_->meetingNumber = meetingNumber;
  openHistory_->startTime = Hux::CTime::GetTickCount();
  // The id is taken from the store only after all fields are set. It marks the record as stored
  // for the next recording and for OnMeetingEnded.
  openHistoryId_ = store->StoreRecord(openHistory_);
}

// Closes the open history record, writes the transcripts and tells the user interface what was
// saved. A meeting without a recording has no open record and takes the short path at the end.
void CKLPTMeetingMgr::OnMeetingEnded() {
  // Comes before the check for a user interface, so a running call is ended even without one.
  if (calling_) HangUpCallOut();
  IQVPTAppUISink* ui = host_->UISink();
  if (!ui) return;
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  if (store && openHistory_) {
    // Both times are turned into minutes before the subtraction, so a start in minute 100 and an
    // end in minute 145 give a duration of 45.
    const int64_t minutes =
        Hux::CSeconds::GetMinutes(Hux::CTime::GetTickCount()) - Hux::CSeconds::GetMinutes(openHistory_->startTime);
    openHistory_->duration = static_cast<int32_t>(minutes);
    store->StoreRecord(openHistory_);
    // The event is raised only if the store still finds the record under its id.
    if (openHistoryId_ != 0 && store->FindById(openHistoryId_)) RaiseEvent(kMeetingEventHistoryChanged, 0, nullptr);
    // Cleared so that the next recording counts as a first one and fills in a new record.
    openHistoryId_ = 0;
    const Hux::CStringA pathList(Hux::Utf16ToUtf8(openHistory_->pathList.view()));
    const int64_t number = openHistory_->meetingNumber;
    if (!pathList.IsEmpty()) {
      // The transcripts are written before the user interface hears of the recordings, so the
      // files are in place when it looks in the folder.
      SaveTranscripts(pathList);
      const Hux::CStringW wideList(Hux::Utf8ToUtf16(pathList.view()));
      ui->OnRecordingsSaved(wideList.c_str(), number);
      RequestHistoryRecords();
    } else if (!chatSavePath_.IsEmpty()) {
      // The chat folder is reported only when there are no recording folders.
      ui->OnChatSaved(chatSavePath_.c_str());
    }
    // Emptied on the recording path as well, or the next meeting would report this one's folder.
    chatSavePath_.Empty();
    // Released last, after its path list and number have been copied out. The null pointer makes
    // the next recording create a new record.
    store->ReleaseRecord(openHistory_);
    openHistory_ = nullptr;
    return;
  }
  if (!chatSavePath_.IsEmpty()) {
    ui->OnChatSaved(chatSavePath_.c_str());
    chatSavePath_.Empty();
  }
}

// Writes chat and captions into the first recording folder only. Each source is read and then
// closed, even when it gave no text, and an empty text creates no file.
void CKLPTMeetingMgr::SaveTranscripts(const Hux::CStringA& pathList) {
  kelu_data::IKeluMeetingData* data = Hux::GetKeluMeetingData();
  if (pathList.IsEmpty() || !data) return;
  if (data->HasChatSource()) {
    Hux::CStringW ignored;
    std::vector<ChatRecord> records;
    data->GetChatRecords(ignored, records);
    ChatLabels labels;
    // These indexes follow the argument order of SetChatSaveLabels.
    labels.privately = chatLabels_[0];
    labels.from = chatLabels_[1];
    labels.to = chatLabels_[4];
    labels.allPanelists = chatLabels_[5];
    labels.allPanelistsAdded = chatLabels_[6];
    const Hux::CStringW text = BuildChatTranscript(records, labels);
    if (!text.IsEmpty()) WriteTranscript(TranscriptPath(pathList, u"chat.txt"), text);
    data->CloseChatSource();
  }
  if (data->HasCaptionSource()) {
    Hux::CStringW ignored;
    std::vector<CaptionRecord> records;
    data->GetCaptionRecords(ignored, records);
    const Hux::CStringW text = BuildCaptionTranscript(records);
    if (!text.IsEmpty()) WriteTranscript(TranscriptPath(pathList, u"closed_caption.txt"), text);
    data->CloseCaptionSource();
  }
}

// Counts the local store only; records from the service are included in the result of LoadHistory.
int CKLPTMeetingMgr::GetHistoryCount() {
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  return store ? store->GetCount() : 0;
}

// Checks that the store exists, which MergeHistory relies on, and returns the number of merged
// records.
int CKLPTMeetingMgr::LoadHistory() {
  if (!Hux::GetMeetingHistoryData()) return 0;
  MergeHistory();
  return static_cast<int>(mergedHistory_.size());
}

// Rebuilds the merged list from the local store and the service's records. It holds borrowed
// pointers, so it must be cleared before those records are released. The store must exist.
void CKLPTMeetingMgr::MergeHistory() {
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  mergedHistory_.clear();
  const int count = store->Load();
  for (int i = 0; i < count; ++i) {
    if (MeetingHistoryRecord* r = store->GetAt(i)) mergedHistory_.push_back(r);
  }
  mergedHistory_.insert(mergedHistory_.end(), serverHistory_.begin(), serverHistory_.end());
  // Newest first. The sort is stable, so of two records with the same start time the local one,
  // which was added first, stays ahead.
  std::stable_sort(
      mergedHistory_.begin(), mergedHistory_.end(),
      [](const MeetingHistoryRecord* a, const MeetingHistoryRecord* b) { return a->startTime > b->startTime; });
}

MeetingHistoryRecord* CKLPTMeetingMgr::GetHistoryAt(int index) {
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  if (!store) return nullptr;
  // Without service records the index goes straight to the store, in the store's own order.
  // Otherwise it refers to the merged list, which is empty after a new service result until
  // MergeHistory runs, so that each index gives null until then.
  if (serverHistory_.empty()) return store->GetAt(index);
  if (index < 0 || index >= static_cast<int>(mergedHistory_.size())) return nullptr;
  return mergedHistory_[static_cast<size_t>(index)];
}

// Looks in the local store only, while FindHistoryByNumber below searches only the service's
// records.
MeetingHistoryRecord* CKLPTMeetingMgr::GetHistoryById(int64_t id) {
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  return store ? store->FindById(id) : nullptr;
}

MeetingHistoryRecord* CKLPTMeetingMgr::FindHistoryByNumber(int64_t number) {
  for (MeetingHistoryRecord* r : serverHistory_)
    if (r->meetingNumber == number) return r;
  return nullptr;
}

// Drops the merged list first because it points to the same records. The swap empties
// serverHistory_ before any record is released, so no member still refers to one.
void CKLPTMeetingMgr::ReleaseServerHistory() {
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  mergedHistory_.clear();
  std::vector<MeetingHistoryRecord*> records;
  records.swap(serverHistory_);
  if (store)
    for (MeetingHistoryRecord* r : records) store->ReleaseRecord(r);
}

// Replaces the earlier service records with the new ones, which the manager then holds until
// ReleaseServerHistory. A null list leaves none. The result code does not affect this; it is only
// passed on with the event.
void CKLPTMeetingMgr::OnMeetingHistoryResult(int resultCode, const void* historyList, QV_webservice::Value) {
  ReleaseServerHistory();
  if (const auto* list = static_cast<const std::vector<MeetingHistoryRecord*>*>(historyList)) {
    for (MeetingHistoryRecord* r : *list)
      if (r) serverHistory_.push_back(r);
  }
  // Cleared before the event, so a handler that asks IsHistoryRequested no longer sees a request
  // under way.
  historyRequested_ = false;
  RaiseEvent(kMeetingEventHistoryChanged, resultCode, nullptr);
}

void CKLPTMeetingMgr::OnDeleteMeetingHistoryResult(QV_webservice::Value a, QV_webservice::Value b) {
  historyRequested_ = false;
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  if (!store) return;
  // The block covers ApplyDelete until the method returns, so the deletions run inside one
  // database transaction.
  Hux::CKeluMainDBTransactionBlock transaction;
  store->ApplyDelete(a, b);
}

// A non-zero flag applies the update without raising an event. With 0 the store also refreshes,
// and the user interface is told that the history changed.
void CKLPTMeetingMgr::OnUpdateMeetingHistoryResult(QV_webservice::Value a, int flag) {
  kelu_data::IKLMeetingHistoryData* store = Hux::GetMeetingHistoryData();
  if (!store) return;
  if (flag) {
    store->ApplyUpdate(a);
  } else {
    store->ApplyUpdateAndRefresh(a);
    RaiseEvent(kMeetingEventHistoryChanged, 0, nullptr);
  }
}

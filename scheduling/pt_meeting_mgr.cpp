#include "scheduling/pt_meeting_mgr.h"

// The meeting list, history store, calendar helper and call-out client arrive with the scheduling subsystem; until
// then the manager holds no meeting and no request goes out.

CKLPTMeetingMgr::CKLPTMeetingMgr() = default;
CKLPTMeetingMgr::~CKLPTMeetingMgr() = default;

int CKLPTMeetingMgr::GetMeetingCount() { return 0; }
MeetingItem* CKLPTMeetingMgr::GetMeetingAt(int) { return nullptr; }
MeetingItem* CKLPTMeetingMgr::FindMeetingById(const Hux::CStringW&) { return nullptr; }
MeetingItem* CKLPTMeetingMgr::FindMeetingByNumber(int64_t) { return nullptr; }
MeetingItem* CKLPTMeetingMgr::FindMeetingByNumberText(const Hux::CStringW&) { return nullptr; }
int CKLPTMeetingMgr::GetMeetingsStartingNow(std::vector<MeetingItem*>&) { return 0; }
MeetingItem* CKLPTMeetingMgr::CreateMeetingItem(const void*, int) { return nullptr; }
void CKLPTMeetingMgr::FreeMeetingItem(MeetingItem*) {}
int CKLPTMeetingMgr::ScheduleMeeting(MeetingItem*, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                     Hux::CStringW&) {
  return 0;
}
int CKLPTMeetingMgr::EditMeeting(MeetingItem*, const Hux::CStringW&, const Hux::CStringW&) { return 0; }
int CKLPTMeetingMgr::ProcessScheduleRequest() { return 0; }
int CKLPTMeetingMgr::SetCalendarEventsJson(const Hux::CStringW& json) {
  calendarEvents_ = json;
  return 1;
}
int CKLPTMeetingMgr::IsInMeetingNow(int& outKind, int& outBusy) {
  outKind = 0;
  outBusy = 0;
  return 1;
}
int CKLPTMeetingMgr::DeleteMeeting(int64_t) { return 0; }
int CKLPTMeetingMgr::RequestByNumber2(int64_t) { return 0; }
int CKLPTMeetingMgr::RequestWithTwoStrings(const Hux::CStringW&, const Hux::CStringW&) { return 0; }
int CKLPTMeetingMgr::ExportIcs(MeetingItem*, Hux::CStringW&, int) { return 0; }
int CKLPTMeetingMgr::OpenMeetingUrl(MeetingItem*) { return 0; }
int CKLPTMeetingMgr::ListMeetingsFromToday() { return 0; }
int CKLPTMeetingMgr::RequestMeetingHistory() { return 0; }
int CKLPTMeetingMgr::AppendTokenToUrl(Hux::CStringW&) { return 0; }
int CKLPTMeetingMgr::RequestHistoryRecords() { return 0; }
int CKLPTMeetingMgr::RequestListWithParam(int64_t, int64_t) { return 0; }
int CKLPTMeetingMgr::RefreshCalendarEvents() { return 0; }
const Hux::CStringW& CKLPTMeetingMgr::GetCalendarInfo() { return calendarInfo_; }
int CKLPTMeetingMgr::CreateCalendarEvent(const Hux::CStringW&, Hux::Time, Hux::Time, const Hux::CStringW&) { return 0; }
int CKLPTMeetingMgr::UpdateCalendarEvent(const Hux::CStringW&, const Hux::CStringW&, Hux::Time, Hux::Time,
                                         const Hux::CStringW&) {
  return 0;
}
int CKLPTMeetingMgr::DeleteCalendarEvent(const Hux::CStringW&) { return 0; }
int CKLPTMeetingMgr::RequestWithFourValues(int32_t, int32_t, int32_t, int32_t) { return 0; }
int CKLPTMeetingMgr::IsAlwaysUsePMI() { return 0; }
int CKLPTMeetingMgr::SetAlwaysUsePMI(int) { return 1; }
int64_t CKLPTMeetingMgr::GetPMINumber() { return 0; }
int CKLPTMeetingMgr::SetSyncOutlookFreeBusy(int) { return 0; }
int CKLPTMeetingMgr::IsSyncOutlookFreeBusy() { return 0; }
int CKLPTMeetingMgr::GetOutlookPluginState() { return 0; }
int CKLPTMeetingMgr::SetVideoOn(int value) {
  videoOn_ = value != 0;
  return 1;
}
int CKLPTMeetingMgr::GetHistoryCount() { return 0; }
int CKLPTMeetingMgr::OpenWebinarEditPage(int64_t) { return 0; }
int CKLPTMeetingMgr::BuildWebinarEditUrl(Hux::CStringW&, int64_t) { return 0; }
int CKLPTMeetingMgr::LoadHistory() { return 0; }
MeetingHistoryRecord* CKLPTMeetingMgr::GetHistoryAt(int) { return nullptr; }
MeetingHistoryRecord* CKLPTMeetingMgr::GetHistoryById(int64_t) { return nullptr; }
MeetingHistoryRecord* CKLPTMeetingMgr::FindHistoryByNumber(int64_t) { return nullptr; }
int CKLPTMeetingMgr::RefreshIfStale() { return 0; }
int CKLPTMeetingMgr::RequestForMeetingText(int64_t, const Hux::CStringW&, int) { return 0; }
void CKLPTMeetingMgr::SetChatSaveLabels(const Hux::CStringW& l1, const Hux::CStringW& l2, const Hux::CStringW& l3,
                                        const Hux::CStringW& l4, const Hux::CStringW& l5, const Hux::CStringW& l6,
                                        const Hux::CStringW& l7) {
  const Hux::CStringW* labels[7] = {&l1, &l2, &l3, &l4, &l5, &l6, &l7};
  for (int i = 0; i < 7; ++i) chatLabels_[i] = *labels[i];
}
int CKLPTMeetingMgr::GetCalendarEvents(std::vector<CalendarEvent>&) { return 0; }
MeetingItem* CKLPTMeetingMgr::CloneMeetingItem(MeetingItem*) { return nullptr; }
int CKLPTMeetingMgr::GetCallOutServers(std::vector<Hux::CStringW>&) { return 0; }
int CKLPTMeetingMgr::StartCallOut(const CallOutRequest&) { return 0; }
int CKLPTMeetingMgr::HangUpCallOut() { return 0; }
IQVPTMeetingHelper* CKLPTMeetingMgr::ReleaseCallOutClient() { return this; }

void CKLPTMeetingMgr::Init(IKeluFreeBusyListener* listener, QV_webservice::IQVWebServiceAPI*, CKeluAccountManager*) {
  freeBusyListener_ = listener;
}
void CKLPTMeetingMgr::OnIdle() {}
void CKLPTMeetingMgr::ClearMeetingList() {}
void CKLPTMeetingMgr::ReleaseServerHistory() {}
void CKLPTMeetingMgr::ResetForLogout() {}
void CKLPTMeetingMgr::OnStartRecording(const Hux::CStringW&, int64_t, const Hux::CStringW&) {}
void CKLPTMeetingMgr::OnMeetingEnded() {}
void CKLPTMeetingMgr::SetChatSavePath(int64_t, const Hux::CStringW&, const Hux::CStringW& path) {
  chatSavePath_ = path;
}
int CKLPTMeetingMgr::ListMeetings() { return 0; }
void CKLPTMeetingMgr::NotifyHistoryChanged() {}
MeetingItem* CKLPTMeetingMgr::ParseMeetingFromString(const Hux::CStringW&) { return nullptr; }

void CKLPTMeetingMgr::OnMeetingListResult(int, MeetingItem* const*, int) { listRequested_ = false; }
void CKLPTMeetingMgr::OnMeetingHistoryResult(int, const void*, QV_webservice::Value) { historyRequested_ = false; }
void CKLPTMeetingMgr::OnDeleteMeetingHistoryResult(QV_webservice::Value, QV_webservice::Value) {}
void CKLPTMeetingMgr::OnUpdateMeetingHistoryResult(QV_webservice::Value, int) {}
void CKLPTMeetingMgr::OnScheduleMeetingResult(const Hux::CStringW&, int, const void*) {}
void CKLPTMeetingMgr::OnEditMeetingResult(const Hux::CStringW&, int, const void*) {}
void CKLPTMeetingMgr::OnMeetingRequestError(const Hux::CStringW&, int, MeetingItem*) {}
void CKLPTMeetingMgr::OnPMIMeetingResult(int, const void*, int) {}
void CKLPTMeetingMgr::OnDeleteMeetingResult(const Hux::CStringW&, int, int64_t) {}
// No meeting-URL request was made, so no id matches.
int CKLPTMeetingMgr::OnMeetingURLResult(const Hux::CStringW&, const Hux::CStringW&) { return 0; }

void CKLPTMeetingMgr::OnEventListResult(int, QV_webservice::Value) {}
void CKLPTMeetingMgr::OnCalendarListResult(int, QV_webservice::Value, const Hux::CStringW&) {}
void CKLPTMeetingMgr::OnCreateEventResult(int, QV_webservice::Value) {}
void CKLPTMeetingMgr::OnUpdateEventResult(int, QV_webservice::Value) {}
void CKLPTMeetingMgr::OnDeleteEventResult(int) {}

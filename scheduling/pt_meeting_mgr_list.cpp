// The meeting list, the requests made for the user interface and the results the web service sends back.

#include <algorithm>

#include "hux/base64.h"
#include "hux/number.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/meeting_mgr_host.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/user_profile.h"
#include "messenger_store/vaz_feature_hook.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// PrepareAudio changes an item's audio only while this bit is clear in GetOptionWord1().
constexpr int64_t kComputerAudioOnlyBit = int64_t{1} << 25;

const QV_webservice::MeetingResultRecord* RecordOf(const void* answer) {
  return static_cast<const QV_webservice::MeetingResultRecord*>(answer);
}

// Only a record of kind 0 yields an item. A null answer or another kind gives null, which the
// result handlers below take as "no meeting came back".
MeetingItem* ItemOf(const void* answer) {
  const auto* record = RecordOf(answer);
  return (record && record->kind == 0) ? record->item : nullptr;
}

// A strict before-test: the personal meeting, flagged items, recurring meetings by topic, then by start time.
bool CompareMeetingsForList(const MeetingItem* a, const MeetingItem* b) {
  // Null entries sort last, and two nulls compare as equal, which keeps the ordering strict as
  // std::sort requires.
  if (!a || !b) return a && !b;
  if (a->IsPMIMeeting() != b->IsPMIMeeting()) return a->IsPMIMeeting() != 0;
  if (a->GetOrderFlag() != b->GetOrderFlag()) return a->GetOrderFlag() != 0;
  const bool ra = a->GetMeetingType() == 3, rb = b->GetMeetingType() == 3;
  if (ra != rb) return ra;
  // Start time is skipped for recurring meetings. For the others the topic only breaks ties: two
  // meetings at the same time sort by name, ignoring case.
  if (!ra && a->GetStartTime() != b->GetStartTime()) return a->GetStartTime() < b->GetStartTime();
  return a->GetTopic().CompareNoCase(b->GetTopic()) < 0;
}

}  // namespace

// The pointer still belongs to the list. It is good only until the meeting is removed or the list
// is replaced, since both free the item; use CopyListedMeeting for one that must last longer.
MeetingItem* CKLPTMeetingMgr::GetMeetingAt(int index) {
  if (index < 0 || index >= GetMeetingCount()) return nullptr;
  return meetings_[static_cast<size_t>(index)];
}

MeetingItem* CKLPTMeetingMgr::FindMeetingById(const Hux::CStringW& id) {
  for (MeetingItem* item : meetings_)
    if (item->GetMeetingId() == id) return item;
  return nullptr;
}

// A meeting that uses the personal number can be found under two numbers: the original one and the
// one it currently carries. The first match in list order wins.
MeetingItem* CKLPTMeetingMgr::FindMeetingByNumber(int64_t number) {
  for (MeetingItem* item : meetings_) {
    if ((item->IsUsePMI() && item->GetOriginalMeetingNumber() == number) || item->GetMeetingNumber() == number)
      return item;
  }
  return nullptr;
}

MeetingItem* CKLPTMeetingMgr::FindMeetingByNumberText(const Hux::CStringW& number) {
  // Empty text finds nothing. Other text that does not parse as a number is looked up as 0.
  if (number.IsEmpty()) return nullptr;
  return FindMeetingByNumber(ScheduleFieldNumber(number));
}

// Appends to out without clearing it. The result is 1 whenever out is not empty, so a caller that
// wants an answer about this call alone must pass an empty vector.
int CKLPTMeetingMgr::GetMeetingsStartingNow(std::vector<MeetingItem*>& out) {
  const Hux::Time now = Hux::Time::Now();
  for (MeetingItem* item : meetings_) {
    if (item->GetMeetingType() == 3) continue;
    if (item->IsUsePMI() && IsAlwaysUsePMI()) continue;
    // The window reaches five minutes to either side of now: at 10:00 a meeting at 10:04 gives 4
    // and is taken, one at 10:10 gives 10 and is not.
    const int64_t minutes = (Hux::Time::FromTimeT(static_cast<time_t>(item->GetStartTime())) - now).InMinutes();
    if (minutes >= -5 && minutes <= 5) out.push_back(item);
  }
  return out.empty() ? 0 : 1;
}

MeetingItem* CKLPTMeetingMgr::CreateMeetingItem(const void* bytes, int length) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  return api ? api->CreateMeetingItem(bytes, length) : nullptr;
}

// Items are released through the web service API that created them, not with delete. A null item
// is accepted, which lets callers pass on whatever they were given.
void CKLPTMeetingMgr::FreeMeetingItem(MeetingItem* item) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  if (api && item) api->FreeMeetingItem(item);
}

// Two buffers with different owners are involved: the serialized bytes go back to the meeting API,
// the encoded text to the web service. If encoding fails the bytes are still freed and the result
// is empty.
Hux::CStringA CKLPTMeetingMgr::SerializeMeetingBase64(MeetingItem* item) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  QV_webservice::IQVWebServiceAPI* ws = WebService();
  char* bytes = nullptr;
  int length = 0;
  if (!api || !ws || !item || !api->SerializeMeetingItem(item, &bytes, &length) || !bytes) return Hux::CStringA();
  Hux::CStringA text;
  char* encoded = nullptr;
  int encodedLength = 0;
  if (ws->Base64Encode(bytes, length, &encoded, &encodedLength) && encoded) {
    text = Hux::CStringA(encoded, encodedLength);
    ws->FreeBuffer(encoded);
  }
  api->FreeBytes(bytes);
  return text;
}

// The reverse of SerializeMeetingBase64. The decoded buffer is needed only while the item is being
// built, so it is freed whether or not that succeeds. The caller receives a new item, or null for
// text that is empty or cannot be decoded.
MeetingItem* CKLPTMeetingMgr::CreateMeetingFromBase64(const Hux::CStringA& text) {
  QV_webservice::IQVWebServiceAPI* ws = WebService();
  if (!ws || text.IsEmpty()) return nullptr;
  char* decoded = nullptr;
  int length = 0;
  if (!ws->Base64Decode(text.c_str(), text.GetLength(), &decoded, &length) || !decoded) return nullptr;
  MeetingItem* item = length > 0 ? CreateMeetingItem(decoded, length) : nullptr;
  ws->FreeBuffer(decoded);
  return item;
}

// Copies by a round trip through the serialized form. A failed serialization gives empty text,
// which CreateMeetingFromBase64 turns into null.
MeetingItem* CKLPTMeetingMgr::CloneMeetingItem(MeetingItem* item) {
  if (!item) return nullptr;
  return CreateMeetingFromBase64(SerializeMeetingBase64(item));
}

// Gives the schedule parser an item of its own, so that applying a request's values does not alter
// the listed meeting before the web service has accepted the change.
MeetingItem* CKLPTMeetingMgr::CopyListedMeeting(int64_t number) {
  MeetingItem* listed = FindMeetingByNumber(number);
  return listed ? CloneMeetingItem(listed) : nullptr;
}

// Addresses are compared without regard to case. An empty result means that no entry matched.
Hux::CStringW CKLPTMeetingMgr::FindScheduleForUserId(const Hux::CStringW& email) {
  const int count = host_->GetScheduleForUserCount();
  for (int i = 0; i < count; ++i) {
    AccountUserItem user;
    if (host_->GetScheduleForUser(i, user) && user.email.CompareNoCase(email) == 0) return user.userId;
  }
  return Hux::CStringW();
}

MeetingItem* CKLPTMeetingMgr::ParseMeetingFromString(const Hux::CStringW& text) {
  // The parser needs somewhere to put the time zone, but this entry point does not hand it to the
  // caller.
  Hux::CStringW timeZone;
  return ParseScheduleJson(*this, text, timeZone);
}

void CKLPTMeetingMgr::SortMeetings() { std::sort(meetings_.begin(), meetings_.end(), CompareMeetingsForList); }

void CKLPTMeetingMgr::ClearMeetingList() {
  std::vector<MeetingItem*> items;
  // The list is emptied before the first item is freed, so meetings_ never holds a pointer to a
  // freed item during the loop.
  items.swap(meetings_);
  for (MeetingItem* item : items) FreeMeetingItem(item);
}

// Needs a profile: OnMeetingListResult checks for one before calling, and the lines below use it
// unchecked.
void CKLPTMeetingMgr::ApplyMeetingList(MeetingItem* const* items, int count) {
  ClearMeetingList();
  const Hux::CStringW userId = Profile()->GetUserId();
  const MeetingItem* remembered = nullptr;
  for (int i = 0; i < count; ++i) {
    MeetingItem* item = items[i];
    if (!item) continue;
    if (item->IsPMIMeeting()) pmiNumber_ = item->GetMeetingNumber();
    // If several of the user's own meetings have third-party audio, the last one in the answer
    // supplies the text stored in the profile.
    if (item->IsThirdPartyAudio() && item->GetHostId() == userId) remembered = item;
    AddMeeting(item);
  }
  if (remembered && Profile()->GetProfileText50() != remembered->GetThirdPartyAudioText())
    Profile()->SetProfileText50(remembered->GetThirdPartyAudioText());
  SortMeetings();
}

void CKLPTMeetingMgr::OnMeetingListResult(int resultCode, MeetingItem* const* items, int count) {
  // A successful answer with items replaces the list and one without items empties it. After a
  // failure, or with no profile, the old list stays.
  if (resultCode == 0 && Profile() && items && count > 0) {
    ApplyMeetingList(items, count);
  } else if (resultCode == 0 && Profile()) {
    ClearMeetingList();
  } else {
    // Not applied: the items go back to the web service instead of being lost.
    for (int i = 0; items && i < count; ++i) FreeMeetingItem(items[i]);
  }
  // Cleared after a failure as well; otherwise RefreshIfIdle would keep seeing a request under way
  // and send nothing.
  listRequested_ = false;
  RaiseEvent(kMeetingEventListChanged, resultCode, nullptr);
  lastRefresh_ = Hux::Time::Now();
}

void CKLPTMeetingMgr::RemoveMeetingsByNumber(int64_t number) {
  std::vector<MeetingItem*> removed;
  // A partition is used instead of std::remove_if because the pointers behind the split must stay
  // intact to be freed. The stable form also keeps the remaining meetings in order.
  auto keep = std::stable_partition(meetings_.begin(), meetings_.end(), [number](MeetingItem* item) {
    // A meeting that uses the personal number is matched only by its original number. With
    // personal number 555 and a meeting numbered 555 whose original is 888, removing 555 drops the
    // personal meeting and keeps the other, while removing 888 drops the other.
    return !((item->GetMeetingNumber() == number && !item->IsUsePMI()) || item->GetOriginalMeetingNumber() == number);
  });
  removed.assign(keep, meetings_.end());
  meetings_.erase(keep, meetings_.end());
  for (MeetingItem* item : removed) FreeMeetingItem(item);
}

// Rebuilds the listed personal meeting from a meeting that uses its number. Only meetings hosted
// by the signed-in user qualify, since another host's number is not this user's. The copy keeps
// the meeting number but loses the marks of a meeting that borrows it.
void CKLPTMeetingMgr::AddPMICopy(MeetingItem* item) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  IQVXPTUserProfile* profile = Profile();
  if (!api || !profile || !item || item->GetHostId() != profile->GetUserId()) return;
  MeetingItem* copy = api->CopyMeetingItem(item);
  if (!copy) return;
  copy->SetUsePMI(0);
  copy->SetOriginalMeetingNumber(0);
  copy->SetCloneMark(1);
  copy->SetMeetingType(3);
  // The previous personal meeting goes first so that the list does not hold two. The zero test
  // matters: RemoveMeetingsByNumber(0) would match each item whose original number is 0.
  if (pmiNumber_ != 0) RemoveMeetingsByNumber(pmiNumber_);
  AddMeeting(copy);
  pmiNumber_ = copy->GetMeetingNumber();
}

// Moves the meetings that borrow the personal number to its new value. Text and numeric forms are
// set together so that they stay in step.
void CKLPTMeetingMgr::RenumberPMIMeetings(int64_t oldNumber, int64_t newNumber) {
  for (MeetingItem* item : meetings_) {
    if (item->IsUsePMI() && item->GetMeetingNumber() == oldNumber) {
      item->SetMeetingNumberText(Hux::Int64ToStringW(newNumber));
      item->SetMeetingNumber(newNumber);
    }
  }
}

// Remembers the audio text of the user's own meeting in the profile. ScheduleMeeting and
// EditMeeting compare against this stored text.
void CKLPTMeetingMgr::SyncThirdPartyAudioText(MeetingItem* item) {
  IQVXPTUserProfile* profile = Profile();
  if (!item || !item->IsThirdPartyAudio() || !profile || item->GetHostId() != profile->GetUserId()) return;
  if (profile->GetProfileText50() != item->GetThirdPartyAudioText())
    profile->SetProfileText50(item->GetThirdPartyAudioText());
}

void CKLPTMeetingMgr::PrepareAudio(MeetingItem* item, bool withProfile) {
  IQVXPTUserProfile* profile = Profile();
  if (withProfile && profile && profile->GetProfileFlag44() == 1 &&
      !(profile->GetOptionWord1() & kComputerAudioOnlyBit)) {
    // These are "off" switches: telephony is turned off and computer audio is left on.
    item->SetTelephonyOff(1);
    item->SetVoIPOff(0);
  }
}

// Returns whether the request was sent, not whether the meeting exists; that arrives later in
// OnScheduleMeetingResult. The item is changed on the way out, so the caller's copy afterwards
// holds the values that were sent.
int CKLPTMeetingMgr::ScheduleMeeting(MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& scheduleFor,
                                     const Hux::CStringW& b, Hux::CStringW& outRequestId) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  IQVXPTUserProfile* profile = Profile();
  if (!item || !api || !profile) return 0;
  PrepareAudio(item, true);
  if (!scheduleFor.IsEmpty()) item->SetScheduleFor(scheduleFor);
  item->ClearScheduleMark(0);
  // Third-party audio excludes both built-in kinds, so this must come after PrepareAudio, which
  // may have switched computer audio on.
  if (item->IsThirdPartyAudio()) {
    item->SetTelephonyOff(1);
    item->SetVoIPOff(1);
    // Text equal to the one in the profile is sent as empty.
    if (profile->GetProfileText50() == item->GetThirdPartyAudioText()) item->SetThirdPartyAudioText(Hux::CStringW());
  }
  const int result = api->ScheduleMeeting(item, a, b, lastRequestId_);
  outRequestId = lastRequestId_;
  return result;
}

int CKLPTMeetingMgr::EditMeeting(MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& b) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  if (!item || !api) return 0;
  IQVXPTUserProfile* profile = Profile();
  PrepareAudio(item, true);
  item->ClearScheduleMark(0);
  if (item->IsThirdPartyAudio()) {
    item->SetTelephonyOff(1);
    item->SetVoIPOff(1);
    if (profile && profile->GetProfileText50() == item->GetThirdPartyAudioText())
      item->SetThirdPartyAudioText(Hux::CStringW());
  }
  // The request has to name the meeting's own number, not the personal number it may be carrying.
  if (item->GetOriginalMeetingNumber() != 0) item->SetMeetingNumber(item->GetOriginalMeetingNumber());
  // The personal meeting gets a separate request id, by which OnEditMeetingResult recognises the
  // answer and passes it to OnPMIMeetingResult.
  if (item->IsPMIMeeting()) return api->EditMeeting(0, item, a, b, pmiRequestId_);
  const int result = api->EditMeeting(0, item, a, b, lastRequestId_);
  if (item->IsUsePMI() && item->GetOriginalMeetingNumber() == 0) item->SetUsePMI(0);
  return result;
}

// The list is updated before anyone is told, so a listener that reads it on the event finds the
// new meeting. The outcome goes either to the external requester or out as an event, not both.
void CKLPTMeetingMgr::OnScheduleMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) {
  MeetingItem* item = ItemOf(answer);
  SyncThirdPartyAudioText(item);
  if (item) {
    AddMeeting(item);
    if (item->IsUsePMI()) AddPMICopy(item);
    SortMeetings();
  }
  if (!externalRequestId_.IsEmpty() && requestId == externalRequestId_) {
    ReplyToResult(1, resultCode, item, answer);
  } else {
    RaiseEvent(kMeetingEventScheduled, resultCode, const_cast<void*>(answer));
  }
  if (resultCode == 0) RaiseEvent(kMeetingEventListChanged, 0, nullptr);
}

void CKLPTMeetingMgr::OnEditMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) {
  MeetingItem* item = ItemOf(answer);
  SyncThirdPartyAudioText(item);
  // The empty test keeps an answer without an id from matching when no personal meeting edit has
  // been made.
  if (!pmiRequestId_.IsEmpty() && requestId == pmiRequestId_) {
    OnPMIMeetingResult(resultCode, answer, 0);
    return;
  }
  if (item) {
    // The old entry is looked up by the number it is listed under: the original number for a
    // meeting that uses the personal one, its own number otherwise. It is removed before the new
    // item is added, so the edit does not leave a duplicate.
    if (item->IsUsePMI()) {
      RemoveMeetingsByNumber(item->GetOriginalMeetingNumber());
      AddPMICopy(item);
    } else {
      RemoveMeetingsByNumber(item->GetMeetingNumber());
    }
    AddMeeting(item);
    SortMeetings();
  } else if (resultCode == 0) {
    // Success without a meeting gets its own code, because the list could not be updated from it.
    resultCode = kResultEditedWithoutItem;
  }
  if (!externalRequestId_.IsEmpty() && requestId == externalRequestId_) {
    ReplyToResult(2, resultCode, item, answer);
  } else {
    RaiseEvent(kMeetingEventEdited, resultCode, const_cast<void*>(answer));
  }
  if (resultCode == 0) RaiseEvent(kMeetingEventListChanged, 0, nullptr);
}

// A non-zero flag means that the personal number itself may have changed, so meetings borrowing it
// are renumbered too. OnEditMeetingResult passes 0.
void CKLPTMeetingMgr::OnPMIMeetingResult(int resultCode, const void* answer, int flag) {
  MeetingItem* item = ItemOf(answer);
  if (item) {
    // Saved because pmiNumber_ is overwritten below, while RenumberPMIMeetings needs the old value
    // to find its meetings.
    const int64_t oldNumber = pmiNumber_;
    if (pmiNumber_ != 0) RemoveMeetingsByNumber(pmiNumber_);
    AddMeeting(item);
    if (flag) RenumberPMIMeetings(oldNumber, item->GetMeetingNumber());
    pmiNumber_ = item->GetMeetingNumber();
    SortMeetings();
  } else if (resultCode == 0) {
    resultCode = kResultEditedWithoutItem;
  }
  RaiseEvent(flag ? kMeetingEventPMIUpdated : kMeetingEventPMIEdited, resultCode, const_cast<void*>(answer));
  if (resultCode == 0) RaiseEvent(kMeetingEventListChanged, 0, nullptr);
}

void CKLPTMeetingMgr::OnDeleteMeetingResult(const Hux::CStringW& requestId, int resultCode, int64_t meetingNumber) {
  if (resultCode == 0) {
    RemoveMeetingsByNumber(meetingNumber);
    SortMeetings();
  }
  if (!externalRequestId_.IsEmpty() && requestId == externalRequestId_) {
    // The reply is the bare meeting number on success, such as "12345", and "0;Error 7" for result
    // code 7.
    SendAddinReply(3, resultCode != 0 ? Hux::CStringW(u"0;Error ") + Hux::IntToStringW(resultCode)
                                      : Hux::Int64ToStringW(meetingNumber));
  } else {
    RaiseEvent(kMeetingEventDeleted, resultCode, nullptr);
  }
  if (resultCode == 0) RaiseEvent(kMeetingEventListChanged, 0, nullptr);
}

void CKLPTMeetingMgr::OnMeetingRequestError(const Hux::CStringW& requestId, int errorCode, MeetingItem* item) {
  // FormatMeetingReply is tried only for the external request, and the plain error text is sent
  // only if it returns zero. The item is freed in either case.
  if (!externalRequestId_.IsEmpty() && requestId == externalRequestId_ && !FormatMeetingReply(item))
    SendAddinReply(4, Hux::CStringW(u"0;Error ") + Hux::IntToStringW(errorCode));
  FreeMeetingItem(item);
}

int CKLPTMeetingMgr::OnMeetingURLResult(const Hux::CStringW& requestId, const Hux::CStringW& text) {
  if (IsVazCustomized()) {
    uint8_t handled = 0;
    RunVazFeatureHook(19, this, &requestId, &text, &handled);
    if (handled) return 1;
  }
  for (int which = 0; which < 2; ++which) {
    // Slot 0 belongs to a request for a listed meeting and slot 1 to one for the active meeting,
    // as filled by RequestForMeetingText. An answer matching neither returns 0.
    if (linkRequestIds_[which].IsEmpty() || requestId != linkRequestIds_[which]) continue;
    IQVPTAppUISink* ui = host_->UISink();
    return ui ? ui->OnMeetingLinkText(0, 0, text.c_str(), which) : 1;
  }
  return 0;
}

// ---- Requests ----

int CKLPTMeetingMgr::DeleteMeeting(int64_t number) {
  // The list is not touched here; the meeting leaves it when OnDeleteMeetingResult reports
  // success.
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  return api ? api->DeleteMeeting(number, lastRequestId_) : 0;
}

int CKLPTMeetingMgr::RequestByNumber2(int64_t number) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  return api ? api->RequestByNumber(number, lastRequestId_) : 0;
}

int CKLPTMeetingMgr::RequestWithTwoStrings(const Hux::CStringW& a, const Hux::CStringW& b) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  if (!api) return 0;
  QV_webservice::EditMeetingRecord record;
  record.texts[0] = a;
  record.texts[1] = b;
  return api->RequestWithRecord(record, lastRequestId_);
}

int CKLPTMeetingMgr::RequestWithFourValues(int32_t a, int32_t b, int32_t c, int32_t d) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  // Shares pmiRequestId_ with edits of the personal meeting, so an edit result carrying this id is
  // handled as one for that meeting.
  return api ? api->RequestWithFourValues(a, b, c, d, pmiRequestId_) : 0;
}

int CKLPTMeetingMgr::ListMeetingsFromToday() {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  if (!api) return 0;
  Hux::Time::Exploded today;
  Hux::Time::Now().LocalExplode(&today);
  // The list starts at local midnight, not at the current time: at 14:30 it still covers a meeting
  // from 09:00 today.
  today.hour = today.minute = today.second = today.millisecond = 0;
  const Hux::CTime start(static_cast<int64_t>(Hux::Time::FromLocalExploded(today).ToTimeT()));
  const int result = api->ListMeetings(start, Hux::CTime(-1), 2, lastRequestId_);
  if (result) listRequested_ = true;
  return result;
}

int CKLPTMeetingMgr::RequestMeetingHistory() {
  // Set before the checks, so it stays set even when no request can be sent.
  refreshPending_ = true;
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  if (!api || !host_->IsProfileOptionBit28()) return 0;
  const int result = api->RequestHistoryList(lastRequestId_);
  if (result) historyRequested_ = true;
  return result;
}

int CKLPTMeetingMgr::RequestHistoryRecords() {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  if (!api) return 0;
  // The id is dropped so that lastRequestId_ keeps naming the earlier request.
  Hux::CStringW throwAway;
  const int result = api->RequestHistoryRecords(throwAway);
  if (result) historyRequested_ = true;
  return result;
}

int CKLPTMeetingMgr::RequestListWithParam(int64_t a, int64_t b) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  Hux::CStringW throwAway;
  return api ? api->RequestListWithPair(a, b, throwAway) : 0;
}

// Reports 1 without sending anything while a list or history request is outstanding. Otherwise the
// result is that of the history request alone, so 0 does not mean that the list request failed.
int CKLPTMeetingMgr::RefreshIfIdle() {
  if (listRequested_ || historyRequested_) return 1;
  lastRefresh_ = Hux::Time::Now();
  ListMeetingsFromToday();
  return RequestMeetingHistory();
}

int CKLPTMeetingMgr::RequestForMeetingText(int64_t number, const Hux::CStringW& text, int useActive) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  if (text.IsEmpty() || !api) return 0;
  MeetingItem* item = useActive ? host_->GetActiveMeetingItem() : FindMeetingByNumber(number);
  if (!item) return 0;
  const int sent =
      api->RequestMeetingText(item->GetMeetingNumber(), text, item->GetPassword(), linkRequestIds_[useActive ? 1 : 0]);
  if (IsVazCustomized() && !useActive) {
    // The customised edition answers this request itself; it keeps the number's two halves with it.
    const VazMeetingRequestValues values{static_cast<int32_t>(number), static_cast<int32_t>(number >> 32)};
    // For number 5000000000 the halves are 705032704 (low) and 1 (high). The hook runs after the
    // web service call and gets the address of slot 0, the id that OnMeetingURLResult later
    // compares.
    RunVazFeatureHook(18, this, &linkRequestIds_[0], &values);
  }
  return sent;
}

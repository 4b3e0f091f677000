/*
 * Answers questions about meetings, places phone call-outs, opens a meeting's web pages and
 * uploads log lines. Meeting data comes from the instance manager, either for the active meeting
 * or for an ID given by the caller, and the getters report 0 when no item is found. The account
 * manager supplies the user ID, the screen name and a fallback for the feature bit. That bit also
 * decides whether a log line may leave through the web service.
 */
#include "app/pt_app.h"
#include "hux/client_version.h"
#include "hux/prop_sections.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"

namespace {

constexpr const char16_t* kLeaveActionKey = u"com.kelu.client.leaveAction";
constexpr int64_t kFeatureBit24 = int64_t{1} << 24;
// OpenURL's kind for a meeting's web page, and its answer when the page opened.
constexpr int kOpenUrlMeetingPage = 5;
constexpr int kOpenUrlOpened = 0;

// Reads a text of a meeting item by place; 1 when the item exists.
template <typename Getter>
int ReadItemText(MeetingItem* item, Hux::CStringW& out, Getter get) {
  // With no item the output keeps its old content. A 1 says only that the item exists; the text
  // may still be empty.
  if (!item) return 0;
  out = (item->*get)();
  return 1;
}

}  // namespace

MeetingItem* CQVPTApp::ActiveItemOf(const Hux::CStringW& meetingId) {
  // An empty ID gives null without asking the manager. The lookup goes by ID alone, and nothing
  // here checks that the meeting is the active one.
  if (meetingId.IsEmpty()) return nullptr;
  return confInstanceMgr_->GetMeetingItemById(meetingId);
}

int CQVPTApp::GetActiveMeetingInfo(Hux::CStringW& outFirst, Hux::CStringW& outSecond, int& outValue, int64_t& outNumber,
                                   Hux::CStringW& outThird) {
  MeetingItem* item = confInstanceMgr_->GetActiveMeetingItem();
  if (!item) return 0;
  outSecond = item->GetText106();
  outValue = item->GetValue36();
  outNumber = item->GetMeetingNumber();
  confInstanceMgr_->GetCallInNumbers(outFirst, outThird);
  // The manager's call-in numbers win, and the item's own texts only fill the blanks, so this must
  // come after GetCallInNumbers.
  if (outFirst.IsEmpty()) outFirst = item->GetText37();
  if (outThird.IsEmpty()) outThird = item->GetText115();
  // Only the first two texts count. With both empty the answer is 0, although the value, the
  // number and the third text have already been written.
  return !outFirst.IsEmpty() || !outSecond.IsEmpty() ? 1 : 0;
}

int CQVPTApp::GetActiveMeetingText119(Hux::CStringW& out) {
  return ReadItemText(confInstanceMgr_->GetActiveMeetingItem(), out, &MeetingItem::GetText119);
}

int CQVPTApp::GetActiveMeetingText118(Hux::CStringW& out) {
  return ReadItemText(confInstanceMgr_->GetActiveMeetingItem(), out, &MeetingItem::GetText118);
}

int CQVPTApp::GetActiveConfStatus(int& outStatus) { return confInstanceMgr_->GetActiveCallOutState(outStatus); }

int CQVPTApp::StartCallOut(const Hux::CStringW& number, const Hux::CStringW& userName, int noDialTone, int useDTMF) {
  // The manager takes the DTMF flag before the no-dial-tone flag.
  return confInstanceMgr_->StartCallOut(number, userName, useDTMF, noDialTone);
}

int CQVPTApp::EndCallOut() { return confInstanceMgr_->EndCallOut(); }

int CQVPTApp::GetMeetingText47(const Hux::CStringW& meetingId, Hux::CStringW& out) {
  return ReadItemText(ActiveItemOf(meetingId), out, &MeetingItem::GetText47);
}

int CQVPTApp::GetMeetingText122(const Hux::CStringW& meetingId, Hux::CStringW& out) {
  return ReadItemText(ActiveItemOf(meetingId), out, &MeetingItem::GetText122);
}

int CQVPTApp::GetMeetingText26(const Hux::CStringW& meetingId, Hux::CStringW& out) {
  return ReadItemText(ActiveItemOf(meetingId), out, &MeetingItem::GetJoinUrl);
}

// A choice other than 0 or 1 writes nothing, so the stored action stays as it was.
void CQVPTApp::SetLeaveAction(int choice) {
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return;
  if (choice == 0) store->WriteText(kLeaveActionKey, u"restart", Hux::kPropSectionKeluChat, 0);
  if (choice == 1) store->WriteText(kLeaveActionKey, u"none", Hux::kPropSectionKeluChat, 0);
}

int CQVPTApp::OpenMeetingPage(const Hux::CStringW& meetingId, int page) {
  if (meetingId.IsEmpty() || !webService_) return 0;
  MeetingItem* item = ActiveItemOf(meetingId);
  if (!item) return 0;
  Hux::CStringW url;
  if (page == 0) url = item->GetText45();
  if (page == 1) url = item->GetText49();
  if (page == 2) url = item->GetText51();
  // This also catches an unknown page: page 3 matches no case above, leaves the url empty and
  // answers 0.
  if (url.IsEmpty()) return 0;
  // OpenURL reports success as 0, so the result is turned round: 0 becomes 1, anything else 0.
  return OpenURL(kOpenUrlMeetingPage, url) == kOpenUrlOpened ? 1 : 0;
}

void CQVPTApp::SetDeviceScreenName(const Hux::CStringW& text) { accountManager_->SetDeviceScreenName(text); }

Hux::CStringW& CQVPTApp::GetDeviceScreenName(Hux::CStringW& out) {
  out = accountManager_->GetDeviceScreenName();
  return out;
}

// A set bit in the active meeting decides at once. A clear one does not switch the feature off,
// since the account's word is asked next.
int CQVPTApp::IsFeatureBit24() {
  if (MeetingItem* item = confInstanceMgr_->GetActiveMeetingItem())
    if (item->GetOptionWord() & kFeatureBit24) return 1;
  return (accountManager_->GetOptionWord1() & kFeatureBit24) ? 1 : 0;
}

Hux::CStringA CQVPTApp::GetClientVersionText() { return Hux::GetCurrentVersion(); }

// The text "Hi" with leaving 0 gives "Hi", a line break, then "[MeetingID:…]
// [MyKeluID:…][Version:…] [IsLeaving:No]".
Hux::CStringW CQVPTApp::BuildMeetingLogLine(const Hux::CStringW& text, int leaving) {
  Hux::CStringW line = text;
  line += u"\r\n";
  line += u"[MeetingID:";
  line += confInstanceMgr_->GetActiveMeetingId();
  line += u"] [MyKeluID:";
  line += accountManager_->GetUserId();
  line += u"][Version:";
  // The version is narrow text and must be widened before it can join the wide line.
  line += Hux::FromUtf8(GetClientVersionText());
  line += u"] [IsLeaving:";
  line += leaving ? u"Yes]" : u"No]";
  return line;
}

int CQVPTApp::AddMeetingLogLine(const Hux::CStringW& text, int leaving, intptr_t value) {
  // A set feature bit 24 suppresses the upload. All three refusals answer 0, and the line is built
  // only once they are passed.
  if (text.IsEmpty() || IsFeatureBit24() || !webService_) return 0;
  return static_cast<int>(
      webService_->Iface6()->UploadLog(BuildMeetingLogLine(text, leaving), pendingLogRequestId_, 0, value));
}

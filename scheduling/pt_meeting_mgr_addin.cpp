// Requests the Outlook add-in leaves in the property store, and the replies it gets back.

#include "hux/number.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/meeting_mgr_host.h"
#include "scheduling/pt_meeting_mgr.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

constexpr const char16_t* kInvalidParameters = u"0; Invaid Parameters";
constexpr const char16_t* kVersionReply = u"1; version";

// The number before the first ';' of a reply text is 0 for failure and 1 in the version reply.
// Code 300 becomes "0;Error 300".
Hux::CStringW ErrorReply(int code) { return Hux::CStringW(u"0;Error ") + Hux::IntToStringW(code); }

const char16_t* OneOrZero(bool on) { return on ? u"1" : u"0"; }

}  // namespace

void CKLPTMeetingMgr::SendAddinReply(int code, const Hux::CStringW& text) { host_->SendToOutlookPlugin(code, text); }

// Takes one request text from the store and acts on its first field: 5 asks for the version, 3
// deletes, 4 describes, 1 and 2 schedule or edit. A result of 0 means nothing was waiting, or the
// request was not carried out.
int CKLPTMeetingMgr::ProcessScheduleRequest() {
  kelu_data::IKeluAppPropData* store = host_->PropData();
  if (!store) return 0;
  Hux::CStringW request;
  if (!store->ReadText(kScheduleRequestKey, request, kSection, 0) || request.IsEmpty()) return 0;
  // Emptied before any work, so a request is served once even when the work fails.
  store->WriteText(kScheduleRequestKey, u"", kSection, 0);

  const std::vector<Hux::CStringW> fields = SplitScheduleFields(request);
  if (fields.empty()) return 0;
  int code = 0;
  // A first field that is not a number counts as code 0. With a second field such a request ends
  // below with no reply; without one it gets the invalid-parameters text.
  if (!Hux::StringToInt(fields[0], &code)) code = 0;
  // Tested before the field count because a version request needs no second field: "5" alone is
  // complete.
  if (code == 5) {
    SendAddinReply(5, kVersionReply);
    return 1;
  }
  if (fields.size() < 2) {
    SendAddinReply(code, kInvalidParameters);
    return 0;
  }
  if (code == 3) return DeleteMeetingByNumber(fields[1]);
  if (code == 4) return DescribeMeeting(fields[1]);
  if (code != 1 && code != 2) return 1;

  Hux::CStringW timeZone;
  // The parser gets the whole request, not the split fields, and fills in the time zone as well.
  // The manager passes itself as the context through which the parser creates and frees items.
  MeetingItem* item = ParseScheduleJson(*this, request, timeZone);
  if (!item) return 0;
  item->ClearScheduleMark(0);
  int result = 0;
  if (QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI()) {
    // The meeting number, not the request code, chooses between scheduling and editing, so codes 1
    // and 2 share this path. Number 0 stands for a meeting the service does not know yet.
    if (item->GetMeetingNumber() == 0) {
      result = api->ScheduleMeeting(item, timeZone, timeZone, externalRequestId_);
    } else {
      // An edit has to name the original meeting number when there is one. With number 555 and
      // original number 777, the service is asked to edit 777.
      if (item->GetOriginalMeetingNumber() != 0) item->SetMeetingNumber(item->GetOriginalMeetingNumber());
      result = api->EditMeeting(0, item, timeZone, timeZone, externalRequestId_);
    }
  }
  // The parsed item belongs to this method and never enters the meeting list, so it is given back
  // on this path whether or not a service was there. Without a service the result stays 0.
  FreeMeetingItem(item);
  return result;
}

// Replies at once only when the request cannot be sent. Otherwise it returns 1 as soon as the
// service has been called, whatever that call returns, and sends no reply itself.
int CKLPTMeetingMgr::DeleteMeetingByNumber(const Hux::CStringW& text) {
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  const int64_t number = ScheduleFieldNumber(text);
  // A number that is not one would delete nothing on the service; it gets the invalid-parameters reply.
  if (text.IsEmpty() || !api || number == 0) {
    SendAddinReply(3, kInvalidParameters);
    return 0;
  }
  api->DeleteMeeting(number, externalRequestId_);
  return 1;
}

// Answers from a blank item for an empty text or "new", and from the meeting list for a number
// found there. The personal number ("0" or "pmi") and numbers not in the list go to the service.
int CKLPTMeetingMgr::DescribeMeeting(const Hux::CStringW& text) {
  Hux::CStringW numberText = text;
  if (text.IsEmpty() || text.CompareNoCase(u"new") == 0) {
    // The blank item exists only to carry default values into the reply. FormatMeetingReply fails
    // only on a null item, so the error reply below means that no item could be created.
    MeetingItem* item = CreateMeetingItem(nullptr, 0);
    if (item && FormatMeetingReply(item)) {
      FreeMeetingItem(item);
      return 1;
    }
    FreeMeetingItem(item);
    SendAddinReply(4, kInvalidParameters);
    return 0;
  }
  if (text == u"0" || text.CompareNoCase(u"pmi") == 0) {
    const int64_t pmi = GetPMINumber();
    if (pmi == 0) {
      SendAddinReply(4, kInvalidParameters);
      return 0;
    }
    // The personal number skips the list lookup, so even a listed meeting with that number is
    // described by the service.
    numberText = Hux::Int64ToStringW(pmi);
  } else if (FormatMeetingReply(FindMeetingByNumberText(text))) {
    return 1;
  }
  QV_webservice::IWebServiceMeetingAPI* api = MeetingAPI();
  if (!api) {
    SendAddinReply(4, kInvalidParameters);
    return 0;
  }
  Hux::CStringW unused;
  return api->DescribeMeeting(unused, numberText, externalRequestId_);
}

// Returns 0 without sending anything when the item is null. DescribeMeeting relies on this to pass
// a failed list lookup straight in and then go on to the service.
int CKLPTMeetingMgr::FormatMeetingReply(MeetingItem* item) {
  if (!item) return 0;
  // The empty-subject mark of the request this answers is taken here, used or not.
  uint8_t subjectEmpty = 0;
  RunVazFeatureHook(21, &subjectEmpty);
  Hux::CStringW reply;
  if (IsVazCustomized() && subjectEmpty) {
    // The customised edition fills its invitation text first; only its reply formatter reads it.
    Hux::CStringW invitation;
    RunVazFeatureHook(15, item, &invitation);
    RunVazFeatureHook(16, item, this, &reply);
  } else {
    AppendMeetingReply(item, reply);
  }
  SendAddinReply(4, reply);
  return 1;
}

// Adds to the reply without clearing it. The fields are told apart by position alone, so their
// order and number must stay fixed, including the fifth, which is always empty.
void CKLPTMeetingMgr::AppendMeetingReply(MeetingItem* item, Hux::CStringW& reply) {
  QV_webservice::IQVWebServiceAPI* ws = WebService();
  Hux::CStringW topic = item->GetTopic();
  // A ';' in the topic would shift all later fields by one, so "Q1;Q2" goes out as "Q1 Q2".
  topic.Replace(u';', u' ');

  Hux::CStringW pluginJson;
  if (ws) {
    Hux::CStringA json;
    host_->BuildMeetingJsonForPlugin(item, json);
    char* encoded = nullptr;
    int length = 0;
    // When encoding fails or there is no JSON, the plain text is used instead. Without a web
    // service the field stays empty but keeps its place.
    if (!json.IsEmpty() && ws->Base64Encode(json.c_str(), json.GetLength(), &encoded, &length) && encoded) {
      pluginJson = Hux::CStringW(Hux::Utf8ToUtf16(std::string_view(encoded, static_cast<size_t>(length))));
      // The encoded buffer comes from the web service and goes back to it, after its bytes have
      // been copied into pluginJson.
      ws->FreeBuffer(encoded);
    } else {
      pluginJson = Hux::CStringW(Hux::Utf8ToUtf16(json.view()));
    }
  }
  const Hux::CStringA proto = SerializeMeetingBase64(item);

  const Hux::CStringW fields[] = {
      Hux::Int64ToStringW(item->GetMeetingNumber()),
      OneOrZero(item->GetMeetingType() == 3),
      Hux::Int64ToStringW(item->GetStartTime()),
      Hux::IntToStringW(item->GetDuration()),
      Hux::CStringW(),
      item->GetPassword(),
      OneOrZero(item->GetEnableJBH() != 0),
      OneOrZero(!item->IsHostVideoOff()),
      OneOrZero(!item->IsParticipantsVideoOff()),
      OneOrZero(!item->IsVoIPOff()),
      OneOrZero(!item->IsTelephonyOff()),
      topic,
      item->GetJoinUrl(),
      pluginJson,
      Hux::CStringW(Hux::Utf8ToUtf16(proto.view())),
  };
  // The separator goes before each field but the first, so 15 fields give 14 separators and none
  // at either end.
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (i) reply += u';';
    reply += fields[i];
  }
}

// With an item the reply is its number and invitation email, such as "555;a@b". Without one it is
// an error text: result 300 with a record of kind 1 and text "Full" gives "0;Error 300;Full". A
// non-null answer must point to a MeetingResultRecord.
void CKLPTMeetingMgr::ReplyToResult(int code, int resultCode, MeetingItem* item, const void* answer) {
  if (item) {
    // An item that uses the personal number is reported under its original number, the one edit
    // requests are sent with.
    Hux::CStringW number =
        item->IsUsePMI() ? Hux::Int64ToStringW(item->GetOriginalMeetingNumber()) : item->GetMeetingNumberText();
    SendAddinReply(code, number + u";" + item->GetInvitationEmail());
    return;
  }
  Hux::CStringW text = ErrorReply(resultCode);
  const auto* record = static_cast<const QV_webservice::MeetingResultRecord*>(answer);
  if (record && record->kind == 1) text += Hux::CStringW(u";") + record->errorText;
  SendAddinReply(code, text);
}

/*
 * Turns the text of a scheduling request into a meeting item. Requests come in two forms, a
 * semicolon-separated list read by position and a JSON document found by its marker, and
 * ParseScheduleJson picks the parser. Items are created, copied and freed through the context,
 * which also supplies the default topic and user lookups. The JSON path first settles which item
 * to start from, then lays the document's members over it, so members that are absent mostly leave
 * that item's values alone. The time zone is returned beside the item instead of being stored in
 * it.
 */
#include "scheduling/schedule_params.h"

#include <json/json.h>

#include <string>

#include "hux/number.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_records.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

// A member read as text: a string unchanged, a number or boolean in its text form, anything else empty.
std::string ReadText(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isBool()) return v.asBool() ? "true" : "false";
  // The integer tests must precede isDouble, which is also true for integers. A whole double such
  // as 3.0 is taken here and reads as "3".
  if (v.isInt64()) return std::to_string(v.asInt64());
  if (v.isUInt64()) return std::to_string(v.asUInt64());
  if (v.isDouble()) return v.asString();
  return std::string();
}

Hux::CStringW ReadWide(const Json::Value& v) { return Hux::CStringW(Hux::Utf8ToUtf16(ReadText(v))); }

// Goes through text, so 45 and "45" give the same number. Text that does not parse gives 0.
int64_t ReadNumber(const Json::Value& v) {
  int64_t n = 0;
  return Hux::StringToInt64(ReadText(v).c_str(), &n) ? n : 0;
}

// A flag: a boolean, or a number that is not 0; anything else is off.
int ReadFlag(const Json::Value& v) {
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isInt64()) return v.asInt64() != 0 ? 1 : 0;
  if (v.isUInt64()) return v.asUInt64() != 0 ? 1 : 0;
  if (v.isDouble()) return v.asDouble() != 0 ? 1 : 0;
  return 0;
}

// An integer: a number or boolean; anything else is 0 (and so the table's "other" row never comes from text).
int64_t ReadInteger(const Json::Value& v) {
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isInt64()) return v.asInt64();
  if (v.isUInt64()) return -1;  // beyond every known option
  // Only values the integer tests turned down arrive here, such as 1.5. ApplyAudioOption treats -1
  // as an unknown option.
  if (v.isDouble()) return -1;
  return 0;
}

// JsonCpp's find must not be called on a string, number or array, hence the type test. The result
// points into object and lives only as long as it does. A member whose value is null is still
// found, and reads as empty, 0 or off.
const Json::Value* Member(const Json::Value& object, const char* name) {
  if (!object.isObject()) return nullptr;
  return object.find(name, name + std::char_traits<char>::length(name));
}

// The request's own topic comes first, then the context's default, then the fixed text, so the
// result is empty only if that constant is.
Hux::CStringW TopicOrDefault(IScheduleParamsContext& context, const Hux::CStringW& topic) {
  if (!topic.IsEmpty()) return topic;
  Hux::CStringW fallback = context.DefaultTopic();
  return fallback.IsEmpty() ? Hux::CStringW(kNewMeetingTopic) : fallback;
}

// A request's subject: present but empty is remembered for the reply (partner hook 20).
Hux::CStringW SubjectTopic(IScheduleParamsContext& context, const Hux::CStringW& subject) {
  if (subject.IsEmpty()) RunVazFeatureHook(20, uint8_t{1});
  return TopicOrDefault(context, subject);
}

// Field 0 is skipped and fields 1 to 12 are read by position. A request may stop early: the fields
// it lacks keep the new item's defaults.
MeetingItem* ParseListForm(IScheduleParamsContext& context, const Hux::CStringW& request, Hux::CStringW& timeZone) {
  MeetingItem* item = context.NewItem(nullptr, 0);
  if (!item) return nullptr;
  std::vector<Hux::CStringW> f = SplitScheduleFields(request);
  if (f.empty()) {
    context.FreeItem(item);
    return nullptr;
  }
  // Four fields give 3 and twenty give 12. The empty check above keeps the unsigned subtraction
  // from wrapping.
  const size_t last = f.size() - 1 < 12 ? f.size() - 1 : 12;
  for (size_t i = 1; i <= last; ++i) {
    const Hux::CStringW& v = f[i];
    const int64_t n = ScheduleFieldNumber(v);
    switch (i) {
      case 1:
        // An empty number leaves the item's number alone. In the numeric fields below, an empty
        // value reads as 0 and is applied.
        if (!v.IsEmpty()) item->SetMeetingNumber(n);
        break;
      case 2:
        item->SetMeetingType(n == 1 ? 3 : 2);
        break;
      case 3:
        item->SetStartTime(n);
        break;
      case 4:
        item->SetDuration(static_cast<int32_t>(n));
        break;
      case 5:
        timeZone = v;
        break;
      case 6:
        item->SetHasPassword(v.IsEmpty() ? 0 : 1);
        item->SetPassword(v);
        break;
      case 7:
        item->SetEnableJBH(n == 1 ? 1 : 0);
        break;
      case 8:
        // The request says "on" while the item stores "off", so 0 becomes 1. The next three fields
        // are inverted in the same way.
        item->SetHostVideoOff(n == 0 ? 1 : 0);
        break;
      case 9:
        item->SetParticipantsVideoOff(n == 0 ? 1 : 0);
        break;
      case 10:
        item->SetVoIPOff(n == 0 ? 1 : 0);
        break;
      case 11:
        item->SetTelephonyOff(n == 0 ? 1 : 0);
        break;
      case 12:
        item->SetTopic(SubjectTopic(context, v));
        break;
      default:
        break;
    }
  }
  return item;
}

void ApplyAudioOption(MeetingItem* item, int64_t option, const Json::Value& setting) {
  // Starts with all audio off and lets the option switch kinds on: 0 telephony, 1 computer audio,
  // 2 both, 3 third-party. An unknown option such as -1 therefore leaves everything off.
  int voipOff = 1, telephonyOff = 1, thirdParty = 0;
  switch (option) {
    case 0:
      telephonyOff = 0;
      break;
    case 1:
      voipOff = 0;
      break;
    case 2:
      voipOff = 0, telephonyOff = 0;
      break;
    case 3:
      thirdParty = 1;
      break;
    default:
      break;
  }
  item->SetVoIPOff(voipOff);
  item->SetTelephonyOff(telephonyOff);
  item->SetThirdPartyAudio(thirdParty);
  if (option == 3) {
    if (const Json::Value* v = Member(setting, "thirdPartyAudio")) item->SetThirdPartyAudioText(ReadWide(*v));
  }
}

void ApplyMembers(IScheduleParamsContext& context, MeetingItem* item, const Json::Value& root,
                  Hux::CStringW& timeZone) {
  // Stands in for a missing "setting" or "apptInfo": Member finds nothing in a null value, so the
  // reads below need no extra checks.
  static const Json::Value kNone;
  const Json::Value* settingPtr = Member(root, "setting");
  const Json::Value* apptPtr = Member(root, "apptInfo");
  const Json::Value& setting = settingPtr ? *settingPtr : kNone;
  const Json::Value& appt = apptPtr ? *apptPtr : kNone;

  if (const Json::Value* v = Member(root, "originalMeetingNumber")) item->SetOriginalMeetingNumber(ReadNumber(*v));
  const Json::Value* recurrence = Member(appt, "recurrence");
  // Set even when "recurrence" is absent, so a copied recurring meeting becomes type 2 unless the
  // request repeats the flag.
  item->SetMeetingType(recurrence && ReadFlag(*recurrence) ? 3 : 2);
  if (const Json::Value* v = Member(appt, "startTime")) item->SetStartTime(ReadNumber(*v));
  if (const Json::Value* v = Member(appt, "duration")) item->SetDuration(static_cast<int32_t>(ReadNumber(*v)));
  if (const Json::Value* v = Member(appt, "timezone")) timeZone = ReadWide(*v);
  if (const Json::Value* v = Member(setting, "meetingPassword")) {
    Hux::CStringW password = ReadWide(*v);
    item->SetHasPassword(password.IsEmpty() ? 0 : 1);
    item->SetPassword(password);
  }
  if (const Json::Value* v = Member(setting, "enableJBH")) item->SetEnableJBH(ReadFlag(*v));
  if (const Json::Value* v = Member(setting, "enableHostVideo")) item->SetHostVideoOff(ReadFlag(*v) ? 0 : 1);
  if (const Json::Value* v = Member(setting, "enableParticipantsVideo"))
    item->SetParticipantsVideoOff(ReadFlag(*v) ? 0 : 1);
  if (const Json::Value* v = Member(setting, "isSignedInUsersMeetingOn")) item->SetSignedInUsersOnly(ReadFlag(*v));
  if (const Json::Value* v = Member(setting, "restrictJoinDomains")) item->SetRestrictJoinDomains(ReadWide(*v));
  const Json::Value* audio = Member(setting, "audioOption");
  // A missing option counts as 0, so the audio settings of a copied meeting are always replaced.
  ApplyAudioOption(item, audio ? ReadInteger(*audio) : 0, setting);
  if (const Json::Value* v = Member(appt, "subject")) item->SetTopic(SubjectTopic(context, ReadWide(*v)));
  if (const Json::Value* v = Member(setting, "scheduleFor")) {
    Hux::CStringW email = ReadWide(*v);
    // The request names the user by email, while the item takes the id that the context finds for
    // it.
    if (!email.IsEmpty()) item->SetScheduleFor(context.FindScheduleForUserId(email));
  }
  if (const Json::Value* v = Member(setting, "trackingFields"); v && v->isArray()) {
    std::vector<TrackingFieldEntry> fields;
    for (const Json::Value& e : *v) {
      TrackingFieldEntry entry;
      if (const Json::Value* m = Member(e, "id")) entry.id = ReadWide(*m);
      if (const Json::Value* m = Member(e, "trackingField")) entry.trackingField = ReadWide(*m);
      if (const Json::Value* m = Member(e, "trackingValue")) entry.trackingValue = ReadWide(*m);
      if (const Json::Value* m = Member(e, "mtValue")) entry.mtValue = ReadWide(*m);
      if (const Json::Value* m = Member(e, "required")) entry.required = ReadFlag(*m);
      fields.push_back(std::move(entry));
    }
    // An empty array leaves the tracking fields the item already has.
    if (!fields.empty()) item->SetTrackingFields(fields);
  }
  // The local and cloud switches are read only if this member is present, whatever its value.
  if (const Json::Value* v = Member(setting, "enableAutoRecordingMtgLevelFirst")) {
    item->SetAutoRecordingMtgLevelFirst(ReadFlag(*v));
    if (const Json::Value* l = Member(setting, "enableAutoRecordingLocal")) item->SetAutoRecordingLocal(ReadFlag(*l));
    if (const Json::Value* c = Member(setting, "enableAutoRecordingCloud")) item->SetAutoRecordingCloud(ReadFlag(*c));
  }
  if (const Json::Value* v = Member(setting, "muteOnEntry")) item->SetMuteOnEntry(ReadFlag(*v));
  const Json::Value* hosts = Member(setting, "alternateHosts");
  if (hosts && hosts->isArray()) {
    std::vector<AccountUserItem> list;
    for (const Json::Value& e : *hosts) {
      AccountUserItem user;
      user.email = ReadWide(e);
      list.push_back(std::move(user));
    }
    // An array replaces the whole list. Without one only the mark is cleared, and the list itself
    // is not touched.
    item->SetAlternateHosts(list);
    item->SetHasAlternateHosts(1);
  } else {
    item->SetHasAlternateHosts(0);
  }
}

MeetingItem* ParseJsonForm(IScheduleParamsContext& context, const Hux::CStringW& request, Hux::CStringW& timeZone) {
  const int first = request.Find(u';');
  // Skips the first semicolon and the 12 characters after it: with the semicolon at index 1, the
  // document starts at index 14.
  const std::string document = Hux::Utf16ToUtf8(request.Mid(first + 13).view());
  Json::Value root;
  // Text that is not a JSON object is tried as a base64 serialized meeting.
  if (!Hux::ParseOutsideJsonObject(document, &root)) return context.ItemFromBase64(Hux::CStringA(document));

  if (const Json::Value* proto = Member(root, "proto")) {
    // A serialized meeting in "proto" wins outright: the other members are not applied and the
    // time zone is not set. If it cannot be decoded, parsing goes on with them.
    if (MeetingItem* item = context.ItemFromBase64(Hux::CStringA(ReadText(*proto)))) return item;
  }
  const Json::Value* setting = Member(root, "setting");
  const Json::Value* usePMIValue = setting ? Member(*setting, "usePMI") : nullptr;
  const int usePMI = usePMIValue ? ReadFlag(*usePMIValue) : 0;
  const Json::Value* keyValue = Member(root, "meetingKey");
  const int64_t key = keyValue ? ReadNumber(*keyValue) : 0;

  MeetingItem* item = nullptr;
  if (key != 0) {
    // Starting from a copy of the listed meeting keeps the values the request does not mention.
    item = context.CopyListedMeeting(key);
    if (!item) {
      item = context.NewItem(nullptr, 0);
      if (item) {
        // The meeting is not in the list, so a blank item carries the key in order that the
        // request still names it.
        item->SetMeetingNumber(key);
        if (usePMI) item->SetOriginalMeetingNumber(key);
      }
    }
  } else {
    item = context.NewItem(nullptr, 0);
  }
  if (!item) return nullptr;
  item->SetUsePMI(usePMI);
  // Runs last so that the document's members override the values chosen above, including the
  // original number.
  ApplyMembers(context, item, root, timeZone);
  return item;
}

}  // namespace

// Inner empty fields are kept because position carries meaning: "1;;2" gives three fields. A final
// semicolon adds none, so "1;2;" gives two. Each field is trimmed after splitting.
std::vector<Hux::CStringW> SplitScheduleFields(const Hux::CStringW& text) {
  std::vector<Hux::CStringW> fields;
  if (text.IsEmpty()) return fields;
  int start = 0;
  while (true) {
    const int sep = text.Find(u';', start);
    if (sep < 0) {
      if (start < text.GetLength()) fields.push_back(text.Mid(start));
      break;
    }
    fields.push_back(text.Mid(start, sep - start));
    start = sep + 1;
  }
  for (auto& f : fields) f.Trim();
  return fields;
}

// A result of 0 can mean either a real 0 or text that is not a number; callers that care must test
// the text itself.
int64_t ScheduleFieldNumber(const Hux::CStringW& field) {
  int64_t n = 0;
  return Hux::StringToInt64(field, &n) ? n : 0;
}

MeetingItem* ParseScheduleJson(IScheduleParamsContext& context, const Hux::CStringW& request, Hux::CStringW& timeZone) {
  if (request.IsEmpty()) return nullptr;
  // The marker may stand anywhere in the text. timeZone is written only when the request carries
  // one, so the caller should set it beforehand.
  if (request.Find(kScheduleJsonMarker) < 0) return ParseListForm(context, request, timeZone);
  return ParseJsonForm(context, request, timeZone);
}

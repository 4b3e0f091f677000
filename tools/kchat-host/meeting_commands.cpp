#include "tools/kchat-host/meeting_commands.h"

#include <time.h>

#include <memory>
#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "platform/testing/fake_web_service.h"
#include "qv_webservice/web_service_api.h"
#include "qv_webservice/web_service_sink.h"
#include "scheduling/pt_meeting_mgr.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"

namespace {

void ListMeetings(IQVPTMeetingHelper* helper, std::ostream& out) {
  out << "host: meetings " << helper->GetMeetingCount() << std::endl;
  for (int i = 0; i < helper->GetMeetingCount(); ++i) {
    MeetingItem* item = helper->GetMeetingAt(i);
    out << "host: meeting " << item->GetMeetingNumber() << " \"" << ShownText(item->GetTopic()) << "\" "
        << ShownText(Hux::CTime(item->GetStartTime()).FormatGmt(u"%Y-%m-%dT%H:%MZ")) << " " << item->GetDuration()
        << " min" << std::endl;
  }
}

void Schedule(IQVPTAppAPI* api, IQVPTMeetingHelper* helper, const std::vector<std::string>& words,
              std::ostream& out) {
  struct tm when = {};
  int minutes = 0;
  const char* end = strptime(words[2].c_str(), "%Y-%m-%dT%H:%M", &when);
  if (!end || *end || !Hux::StringToInt(words[3], &minutes) || minutes <= 0) {
    out << UsageLine("schedule") << std::endl;
    return;
  }
  auto* ws = dynamic_cast<hux_test::FakeWebService*>(api->GetWebService());
  QV_webservice::IWebServiceMeetingAPI* meetings = ws ? ws->MeetingAPI() : nullptr;
  MeetingItem* item = meetings ? meetings->CreateMeetingItem(nullptr, 0) : nullptr;
  if (!item) {
    out << "host: schedule: no web-service stand-in (start with --ws-script)" << std::endl;
    return;
  }
  item->SetTopic(Hux::FromUtf8(words[1].c_str()));
  item->SetStartTime(static_cast<int64_t>(timegm(&when)));
  item->SetDuration(minutes);
  item->SetMeetingType(2);
  Hux::CStringW requestId;
  const int sent = helper->ScheduleMeeting(item, Hux::CStringW(), Hux::CStringW(), Hux::CStringW(), requestId);
  out << "host: schedule -> " << sent << std::endl;
  if (!sent) {
    meetings->FreeMeetingItem(item);
    return;
  }
  // The stand-in answers as the service would: the meeting with its new number.
  const int64_t number = 900000000 + ws->CountCalls(hux_test::kWsMeeting, 9);
  MeetingItem* scheduled = meetings->CopyMeetingItem(item);
  meetings->FreeMeetingItem(item);
  scheduled->SetMeetingNumber(number);
  auto record = std::make_shared<QV_webservice::MeetingResultRecord>();
  record->item = scheduled;
  ws->Sink([record, requestId, helper, number, &out](QV_webservice::IQVWebServiceSink* sink) {
    sink->OnScheduleMeetingResult(requestId, 0, record.get());
    Hux::CStringW path;
    const int written = helper->ExportIcs(helper->FindMeetingByNumber(number), path, 0);
    out << "host: scheduled " << number << " ics " << (written ? ShownText(path) : std::string("not written"))
        << std::endl;
  });
}

// "dial <dial string> [<call type 1-3> [<option 0-2>]]": a phone call into the active meeting through the
// meeting's call server; its statuses arrive as "ui.OnMeetingHelperEvent 8 <code> null".
void Dial(IQVPTMeetingHelper* helper, const std::vector<std::string>& words, std::ostream& out) {
  CallOutRequest request;
  request.dialString = Hux::CStringW(Hux::Utf8ToUtf16(words[1]));
  request.callType = 1;
  if ((words.size() > 2 && !Hux::StringToInt(words[2], &request.callType)) ||
      (words.size() > 3 && !Hux::StringToInt(words[3], &request.option)) || words.size() > 4) {
    out << UsageLine("dial") << std::endl;
    return;
  }
  out << "host: dial -> " << helper->StartCallOut(request) << std::endl;
}

}  // namespace

bool RunMeetingCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || (words[0] != "meetings" && words[0] != "schedule" && words[0] != "dial" &&
                        words[0] != "hangup" && words[0] != "dial-status"))
    return false;
  CKLPTMeetingMgr* mgr = api ? api->GetMeetingMgr() : nullptr;
  if (!mgr) {
    out << "host: no meeting manager" << std::endl;
    return true;
  }
  IQVPTMeetingHelper* helper = mgr;
  if (words[0] == "meetings") {
    ListMeetings(helper, out);
  } else if (words[0] == "dial") {
    if (words.size() < 2) {
      out << UsageLine("dial") << std::endl;
    } else {
      Dial(helper, words, out);
    }
  } else if (words[0] == "hangup") {
    out << "host: hangup -> " << helper->HangUpCallOut() << std::endl;
  } else if (words[0] == "dial-status") {
    std::vector<Hux::CStringW> servers;
    const int listed = helper->GetCallOutServers(servers);
    out << "host: dial-status calling " << helper->IsCallingOut() << " status " << helper->GetCallOutStatus()
        << " servers";
    if (!listed) out << " (no meeting)";
    for (const Hux::CStringW& server : servers) out << " " << ShownText(server);
    out << std::endl;
  } else if (words.size() == 4) {
    Schedule(api, helper, words, out);
  } else {
    out << UsageLine("schedule") << std::endl;
  }
  return true;
}

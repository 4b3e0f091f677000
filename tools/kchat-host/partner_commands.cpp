#include "tools/kchat-host/partner_commands.h"

#include <ostream>

#include "app/pt_app.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "signin/pt_app_vaz.h"

namespace {

// Reached through virtual operations only: the module exports no symbols.
bool ToValues(const std::vector<std::string>& words, size_t from, std::vector<intptr_t>& values) {
  for (size_t i = from; i < words.size(); ++i) {
    int64_t v = 0;
    if (!Hux::StringToInt64(words[i], &v)) return false;
    values.push_back(static_cast<intptr_t>(v));
  }
  return true;
}

void PartnerApi(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  std::vector<intptr_t> v;
  const bool ok = words.size() >= 2 && ToValues(words, 2, v);
  if (ok && words[1] == "0" && v.size() == 2) {
    out << "host: partner-api 0 -> " << api->ExtOp0(v[0], v[1]) << std::endl;
  } else if (ok && words[1] == "1" && v.size() == 6) {
    out << "host: partner-api 1 -> " << api->ExtOp1(v[0], v[1], v[2], v[3], v[4], v[5]) << std::endl;
  } else if (ok && words[1] == "2" && v.size() == 2) {
    out << "host: partner-api 2 -> " << api->ExtOp2(v[0], v[1]) << std::endl;
  } else {
    out << "host: usage: partner-api 0 <a> <b> | 1 <a> <b> <c> <d> <e> <f> | 2 <a> <b>" << std::endl;
  }
}

void Pellway(CQVPTApp* app, const std::vector<std::string>& words, std::ostream& out) {
  int64_t value = 0;
  if (words.size() != 3 || !Hux::StringToInt64(words[2], &value)) {
    out << "host: usage: partner-pellway 63|64|65 <value>" << std::endl;
    return;
  }
  IKeluPellwayLoginSink* sink = app;
  const int32_t record[2] = {0, static_cast<int32_t>(value)};
  if (words[1] == "63") {
    sink->OnPellwayLoginEvent63(static_cast<intptr_t>(value), 0);
  } else if (words[1] == "64") {
    sink->OnPellwayLoginEvent64(0, record);
  } else if (words[1] == "65") {
    sink->OnPellwayLoginEvent65(static_cast<intptr_t>(value));
  } else {
    out << "host: usage: partner-pellway 63|64|65 <value>" << std::endl;
    return;
  }
  out << "host: partner-pellway " << words[1] << " " << value << std::endl;
}

}  // namespace

bool RunPartnerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || words[0].rfind("partner-", 0) != 0 || words[0] == "partner-login") return false;
  auto* app = static_cast<CQVPTApp*>(api);
  const std::string& cmd = words[0];
  if (cmd == "partner-meeting" && words.size() >= 2 && words.size() <= 4) {
    PartnerMeetingRecord record;
    if (!Hux::StringToInt64(words[1], &record.meetingNumber)) {
      out << "host: usage: partner-meeting <number> [user name] [password]" << std::endl;
      return true;
    }
    if (words.size() >= 3) record.userName = Hux::FromUtf8(words[2].c_str());
    if (words.size() == 4) record.password = Hux::FromUtf8(words[3].c_str());
    api->ExtOp21(&record);
    // The password is never echoed.
    out << "host: partner-meeting " << record.meetingNumber << " -> state " << api->GetMeetingState() << std::endl;
  } else if (cmd == "partner-name" && words.size() == 1) {
    Hux::CStringW name;
    app->GetJoinDisplayName(name);
    out << "host: partner-name -> " << Hux::ToUtf8String(name) << std::endl;
  } else if (cmd == "partner-language" && words.size() == 2) {
    const Hux::CStringW text = Hux::FromUtf8(words[1].c_str());
    app->SetWebServiceOption54(reinterpret_cast<QV_webservice::Value>(text.c_str()));
    out << "host: partner-language " << words[1] << std::endl;
  } else if (cmd == "partner-policy" && words.size() == 1) {
    out << "host: partner-policy -> " << app->Messenger().GetAccountPolicyLevel() << std::endl;
  } else if (cmd == "partner-api") {
    PartnerApi(api, words, out);
  } else if (cmd == "partner-pellway") {
    Pellway(app, words, out);
  } else if (cmd == "partner-merge-history" && words.size() >= 2) {
    std::vector<Hux::CStringW> ids;
    for (size_t i = 1; i < words.size(); ++i) ids.push_back(Hux::FromUtf8(words[i].c_str()));
    IKeluPellwayLoginSink* sink = app;
    sink->MergePellwayMeetingHistory(ids);
    out << "host: partner-merge-history " << ids.size() << " ids" << std::endl;
  } else {
    out << "host: usage: " << kPartnerCommandsHelp;
  }
  return true;
}

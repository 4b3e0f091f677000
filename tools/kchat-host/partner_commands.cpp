/*
 * Lets typed lines drive the application's partner operations and prints what they return.
 * RunPartnerCommand picks the command by its first word; partner-api, partner-ext and
 * partner-pellway have their own functions, which check the remaining words and print a usage line
 * when these do not fit, while the shorter commands are handled in place. Text words are converted
 * from UTF-8 and number words go through StringToInt64. One listener object outlives the commands,
 * because the application may call it after the command that set it has returned.
 */
#include "tools/kchat-host/partner_commands.h"

#include <ostream>

#include "app/pt_app.h"
#include "app/pt_app_vaz.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

namespace {

// Reached through virtual operations only: the module exports no symbols.
bool ToValues(const std::vector<std::string>& words, size_t from, std::vector<intptr_t>& values) {
  // Values converted before a bad word stay in the list, so callers must test the return value
  // before using it. With no words from this index on, the result is true and the list stays
  // empty.
  for (size_t i = from; i < words.size(); ++i) {
    int64_t v = 0;
    if (!Hux::StringToInt64(words[i], &v)) return false;
    values.push_back(static_cast<intptr_t>(v));
  }
  return true;
}

void PartnerApi(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  std::vector<intptr_t> v;
  // The size test comes first because words[1] is read below. For "partner-api 0 5 7" the list is
  // {5, 7}, which fits operation 0; operation 1 needs six numbers.
  const bool ok = words.size() >= 2 && ToValues(words, 2, v);
  if (ok && words[1] == "0" && v.size() == 2) {
    out << "host: partner-api 0 -> " << api->ExtOp0(v[0], v[1]) << std::endl;
  } else if (ok && words[1] == "1" && v.size() == 6) {
    out << "host: partner-api 1 -> " << api->ExtOp1(v[0], v[1], v[2], v[3], v[4], v[5]) << std::endl;
  } else if (ok && words[1] == "2" && v.size() == 2) {
    out << "host: partner-api 2 -> " << api->ExtOp2(v[0], v[1]) << std::endl;
  } else {
    out << UsageLine("partner-api") << std::endl;
  }
}

// The SSO domain list as the UI's listener hears it.
class SsoListPrinter : public ISSODomainListListener {
 public:
  explicit SsoListPrinter(std::ostream* out) : out_(out) {}
  void OnSSODomainList(int resultCode, const std::vector<SSODomainEntry>& entries) override {
    *out_ << "host: partner-sso list " << resultCode << " ->";
    for (const SSODomainEntry& e : entries) *out_ << " " << ShownText(e.domain);
    *out_ << std::endl;
  }
  void SetOut(std::ostream* out) { out_ = out; }

 private:
  std::ostream* out_;
};

// One slot of the partner API, called as the partner UI calls it.
void PartnerExt(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  // Static because slot 3 hands its address to the application, which can use it after this call.
  // The constructor runs on the first call only, so SetOut points the printer at the current
  // stream each time; that stream must still exist when a list arrives.
  static SsoListPrinter ssoPrinter(&out);
  ssoPrinter.SetOut(&out);
  int64_t slot = -1;
  if (words.size() < 2 || !Hux::StringToInt64(words[1], &slot)) {
    out << UsageLine("partner-ext") << std::endl;
    return;
  }
  IQVPTAppAPIExt& ext = *api;
  const size_t n = words.size();
  // Does not check the index, so each case tests n before calling it.
  auto wide = [&words](size_t i) { return Hux::FromUtf8(words[i].c_str()); };
  std::vector<intptr_t> v;
  // Tried for every slot, though some take text; only the cases that need numbers look at the
  // outcome.
  const bool numbers = ToValues(words, 2, v);
  Hux::CStringW text;
  intptr_t result = 0;
  // A case that succeeds returns after printing. A break means the words did not fit or the
  // operation gave no object, and leads to the usage line at the end.
  switch (slot) {
    case 3:
      if (n != 2) break;
      ext.ExtOp3(&ssoPrinter);
      out << "host: partner-ext 3 -> " << Word("listener set") << std::endl;
      return;
    case 4: {
      IKeluUserService* users = ext.ExtOp4();
      if (n != 2 || !users) break;
      std::vector<SSODomainEntry> entries;
      // The list is read before the new request goes out, so the count printed is what was held
      // beforehand.
      const int state = users->GetSSODomainList(entries);
      out << "host: partner-ext 4 -> state " << state << ", " << entries.size() << " domains, request "
          << users->RequestSSODomainList() << std::endl;
      return;
    }
    case 22:
      if (n != 4) break;
      out << "host: partner-ext 22 -> " << ext.ExtOp22(wide(2), wide(3)) << std::endl;
      return;
    case 24: {
      // Six words leave four numbers: "partner-ext 24 900 1 0 1" gives v = {900, 1, 0, 1}, the
      // meeting number followed by the three flags in order.
      if (n != 6 || !numbers) break;
      PartnerMeetingStartOptions record;
      record.meetingNumber = v[0];
      record.flagA = static_cast<int>(v[1]);
      record.flagB = static_cast<int>(v[2]);
      record.partnerFlag = static_cast<int>(v[3]);
      int code = 0;
      result = ext.ExtOp24(&code, &record);
      out << "host: partner-ext 24 -> " << result << " code " << code << std::endl;
      return;
    }
    case 29:
      // The token itself is a secret: only whether there is one.
      if (n != 2) break;
      out << "host: partner-ext 29 -> " << ext.ExtOp29(text) << std::endl;
      return;
    case 32:
    case 34:
    case 36:
    case 37:
      if (n != 2) break;
      // These four slots share one shape: the operation fills text and returns a number, and both
      // are printed.
      result = slot == 32   ? ext.ExtOp32(text)
               : slot == 34 ? ext.ExtOp34(text)
               : slot == 36 ? ext.ExtOp36(text)
                            : ext.ExtOp37(text);
      out << "host: partner-ext " << slot << " -> " << result << " " << ShownText(text) << std::endl;
      return;
    case 38:
      if (n != 3) break;
      out << "host: partner-ext 38 -> " << ext.ExtOp38(wide(2)) << std::endl;
      return;
    case 39:
      if (n != 3 || !numbers) break;
      out << "host: partner-ext 39 -> " << ext.ExtOp39(static_cast<int>(v[0])) << std::endl;
      return;
    case 40: {
      int64_t type = 0;
      // Only this word is a number and the next is free text, so it is parsed by itself instead of
      // relying on numbers.
      if (n != 4 || !Hux::StringToInt64(words[2], &type)) break;
      QV_webservice::PartnerLoginRecord record;
      record.loginType = static_cast<int32_t>(type);
      record.text = wide(3);
      out << "host: partner-ext 40 -> " << ext.ExtOp40(&record) << std::endl;
      return;
    }
    case 41:
      if (n != 2 || !ext.ExtOp41()) break;
      out << "host: partner-ext 41 -> feature " << ext.ExtOp41()->IsFeatureEnabled() << std::endl;
      return;
    default: {
      // The slots below take no arguments. The inner breaks leave only the inner switch, so known
      // carries an unlisted slot such as 99 out to the usage line.
      if (n != 2) break;
      bool known = true;
      switch (slot) {
        case 23:
          result = ext.ExtOp23();
          break;
        case 27:
          result = ext.ExtOp27();
          break;
        case 28:
          result = ext.ExtOp28();
          break;
        case 30:
          result = ext.ExtOp30();
          break;
        case 31:
          result = ext.ExtOp31();
          break;
        case 33:
          result = ext.ExtOp33();
          break;
        case 35:
          result = ext.ExtOp35();
          break;
        default:
          known = false;
      }
      if (!known) break;
      out << "host: partner-ext " << slot << " -> " << result << std::endl;
      return;
    }
  }
  out << UsageLine("partner-ext") << std::endl;
}

void Pellway(CQVPTApp* app, const std::vector<std::string>& words, std::ostream& out) {
  int64_t value = 0;
  if (words.size() != 3 || !Hux::StringToInt64(words[2], &value)) {
    out << UsageLine("partner-pellway") << std::endl;
    return;
  }
  IKeluPellwayLoginSink* sink = app;
  // Event 64 takes a pointer to two 32-bit values with the typed number second: "partner-pellway
  // 64 5" passes {0, 5}. The array lives only until this function returns. Events 63 and 65 take
  // the number itself.
  const int32_t record[2] = {0, static_cast<int32_t>(value)};
  if (words[1] == "63") {
    sink->OnPellwayLoginEvent63(static_cast<intptr_t>(value), 0);
  } else if (words[1] == "64") {
    sink->OnPellwayLoginEvent64(0, record);
  } else if (words[1] == "65") {
    sink->OnPellwayLoginEvent65(static_cast<intptr_t>(value));
  } else {
    out << UsageLine("partner-pellway") << std::endl;
    return;
  }
  // Handed over: nothing answers a reported event, so it is done.
  out << "host: partner-pellway " << words[1] << " " << value << " -> 1" << std::endl;
}

}  // namespace

bool RunPartnerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  // rfind with position 0 tests only the start of the word, so this is a prefix check.
  // partner-login shares the prefix but is left to the caller.
  if (words.empty() || words[0].rfind("partner-", 0) != 0 || words[0] == "partner-login") return false;
  // static_cast checks nothing at run time, so api must really point to a CQVPTApp.
  auto* app = static_cast<CQVPTApp*>(api);
  const std::string& cmd = words[0];
  // The name and password are optional; a missing one leaves the record's field as constructed.
  if (cmd == "partner-meeting" && words.size() >= 2 && words.size() <= 4) {
    PartnerMeetingRecord record;
    if (!Hux::StringToInt64(words[1], &record.meetingNumber)) {
      out << UsageLine("partner-meeting") << std::endl;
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
    out << "host: partner-name -> " << ShownText(name) << std::endl;
  } else if (cmd == "partner-language" && words.size() == 2) {
    // Kept in a named local so that the pointer passed below stays valid for the whole call.
    const Hux::CStringW text = Hux::FromUtf8(words[1].c_str());
    app->SetWebServiceOption54(reinterpret_cast<QV_webservice::Value>(text.c_str()));
    out << "host: partner-language " << words[1] << " -> 1" << std::endl;
  } else if (cmd == "partner-policy" && words.size() == 1) {
    out << "host: partner-policy -> " << app->Messenger().GetAccountPolicyLevel() << std::endl;
  } else if (cmd == "partner-api") {
    PartnerApi(api, words, out);
  } else if (cmd == "partner-ext") {
    PartnerExt(api, words, out);
  } else if (cmd == "partner-pellway") {
    Pellway(app, words, out);
  } else if (cmd == "partner-merge-history" && words.size() >= 2) {
    std::vector<Hux::CStringW> ids;
    for (size_t i = 1; i < words.size(); ++i) ids.push_back(Hux::FromUtf8(words[i].c_str()));
    IKeluPellwayLoginSink* sink = app;
    sink->MergePellwayMeetingHistory(ids);
    // The 1 is fixed text, as in partner-language: neither call's outcome is read.
    out << "host: partner-merge-history " << ids.size() << " ids -> 1" << std::endl;
  } else {
    // Reached by an unknown partner command and also by a wrong word count for the commands
    // handled in place, so those print no usage line here.
    return false;
  }
  return true;
}

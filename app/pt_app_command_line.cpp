// Command-line actions: the switches of the process (or of a replayed command line), the room device's
// configuration file, meetings launched from plain values and the logs folder.

#include "app/client_action_helper.h"
#include "meetings/conf_launch_options.h"
#include "app/meeting_start_options.h"
#include "app/pt_app.h"
#include "hux/app_context.h"
#include "hux/command_line.h"
#include "hux/string_convert.h"
#include "maintenance/crash_dump_collector.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

constexpr char16_t kSection[] = u"CorvelVideo";
// Together 6, the same value that the item-based launches below give to SetOptionWord.
constexpr int64_t kJoinOptionBits = 0x4 | 0x2;
constexpr int kConfLaunchRefused = 4;
constexpr int kCodeNoWebService = 5;
constexpr int kCodeNoMeetingItem = 1;

// A missing or unknown action gives 0. RunCommandLineActions treats 0, 1 and 3 alike and reads
// sign-in values for them; only 2 has a branch of its own.
int LaunchKindOf(const Hux::CStringW& action) {
  if (action == u"start") return 1;
  if (action == u"join") return 2;
  if (action == u"schedule") return 3;
  return 0;
}

// A whole decimal number above 0 and within 31 bits; 0 for anything else.
int PositiveId(const Hux::CStringW& text) {
  // Ten digits hold the largest 31-bit value and keep the 64-bit sum far from overflow. 2147483647
  // passes, while 2147483648 has ten digits too and becomes 0 at the range check.
  if (text.IsEmpty() || text.GetLength() > 10) return 0;
  int64_t value = 0;
  for (char16_t c : text.view()) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
  }
  return value > 0 && value <= INT32_MAX ? static_cast<int>(value) : 0;
}

// A decimal 64-bit text; false for anything else.
bool ParseInt64(const Hux::CStringW& text, int64_t& out) {
  const std::string utf8 = Hux::Utf16ToUtf8(text.view());
  if (utf8.empty() || utf8.size() > 19) return false;
  int64_t value = 0;
  for (char c : utf8) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Assigned only after each character has passed, so a rejected text leaves the caller's value
  // alone. JoinFromConfigFile counts on this to keep its number at 0.
  out = value;
  return true;
}

// Opens the configuration file for one operation; closed (and written) when the object goes.
class ConfigFile {
 public:
  // An empty path opens nothing, so the object must be tested with the bool operator before -> is
  // used.
  explicit ConfigFile(const Hux::CStringW& path)
      : context_(path.IsEmpty() ? nullptr : Hux::CreateAppContext(path.c_str(), 0, 0)) {}
  ~ConfigFile() {
    if (context_) Hux::DestroyAppContext(context_);
  }
  // Not copyable, because two copies would destroy the same context.
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  Hux::IQVXAppContext* operator->() const { return context_; }
  explicit operator bool() const { return context_ != nullptr; }

 private:
  Hux::IQVXAppContext* context_;
};

// Marks the file's meeting as one to join (bits 0x4 and 0x2 of "conf.option").
void MarkJoin(ConfigFile& file) {
  int64_t option = 0;
  file->ReadInt64(u"conf.option", option, kSection);
  // Bits that were already set are kept: an option of 0x8 becomes 0xE.
  file->WriteInt64(u"conf.option", option | kJoinOptionBits, kSection);
}

}  // namespace

// An empty text stands for the process's own command line; otherwise the given text is parsed and
// acted on. A relaunch into a newer version comes first, then the replay of a saved action, and
// each of them ends the run. Only after that is the launch record filled for the later join or
// sign-in.
void CQVPTApp::RunCommandLineActions(const Hux::CStringW& text) {
  Hux::CommandLine own;
  const Hux::CommandLine* cmd = &own;
  if (text.IsEmpty()) {
    cmd = Hux::CommandLine::ForCurrentProcess();
    if (!cmd) return;
  } else {
    own.ParseFromString(text);
  }
  // Copies the pointer, so it has to be created after cmd has been settled above.
  auto value = [cmd](const char* name) { return cmd->GetSwitchValueNative(name); };

  CClientActionHelper* helper = GetClientActionHelper();
  // The relaunched client gets the same command line. If the relaunch fails, this process carries
  // on and handles the switches itself.
  if (cmd->HasSwitch("mcv") && helper->IsNewerVersion(value("mcv"), 1) &&
      helper->RelaunchWithCommandLine(text.IsEmpty() ? cmd->GetCommandLineString() : text)) {
    return;
  }
  if (cmd->HasSwitch("actionid")) {
    // A malformed id comes back as 0 and falls through to the ordinary switches.
    if (const int id = PositiveId(value("actionid")); id > 0) {
      helper->ReplayActionById(id, this);
      return;
    }
  }

  LaunchRecord& launch = launchRecord_;
  launch.kind = LaunchKindOf(value("action"));
  // Without the switch, the path from an earlier command line stays in effect; the URL below
  // behaves the same way.
  if (cmd->HasSwitch("config")) launchTexts_[0] = value("config");
  if (cmd->HasSwitch("url")) launch.url = value("url");
  if (HasPartnerCommandLineHook()) {
    // The hook works on the record's own URL, which is emptied afterwards. With a hook present,
    // the meeting and sign-in switches are not read at all.
    RunVazFeatureHook(25, this, &launch.url);
    launch.url.Empty();
    return;
  }
  launch.meetingId = value("cid");
  launch.meetingNumber = value("cno");

  if (launch.kind == 2) {
    if (launchTexts_[0].IsEmpty()) return;
    ConfigFile file(launchTexts_[0]);
    if (!file) return;
    // Paired with EndUpdate at the end of this branch; a new early return in between would leave
    // the update open.
    file->BeginUpdate();
    MarkJoin(file);
    // An id or number from the command line wins, and the password is then written only if its
    // switch is present. With neither, the file's own values are used, and the value of "kc" is
    // copied to the key "conf.kcaddress". The checks for empty text keep a missing value from
    // blanking a key.
    if (!launch.meetingId.IsEmpty() || !launch.meetingNumber.IsEmpty()) {
      if (!launch.meetingId.IsEmpty()) file->WriteString(u"confid", launch.meetingId.c_str(), kSection);
      if (!launch.meetingNumber.IsEmpty()) file->WriteString(u"confno", launch.meetingNumber.c_str(), kSection);
      if (cmd->HasSwitch("pwd")) file->WriteString(u"pwd", value("pwd").c_str(), kSection);
    } else {
      Hux::CStringW confId, confNo, kc, pwd;
      file->ReadString(u"confid", confId, kSection);
      file->ReadString(u"confno", confNo, kSection);
      file->ReadString(u"kc", kc, kSection);
      file->ReadString(u"pwd", pwd, kSection);
      if (!confId.IsEmpty()) file->WriteString(u"confid", confId.c_str(), kSection);
      if (!confNo.IsEmpty()) file->WriteString(u"confno", confNo.c_str(), kSection);
      if (!kc.IsEmpty()) file->WriteString(u"conf.kcaddress", kc.c_str(), kSection);
      if (!pwd.IsEmpty()) file->WriteString(u"pwd", pwd.c_str(), kSection);
    }
    file->EndUpdate();
    return;
  }

  if (!launchTexts_[0].IsEmpty()) {
    ConfigFile file(launchTexts_[0]);
    if (!file) return;
    file->ReadString(u"stype", launch.loginType, kSection);
    file->ReadString(u"sid", launch.sid, kSection);
    file->ReadString(u"token", launch.token, kSection);
    file->ReadString(u"uid", launch.userId, kSection);
    file->ReadString(u"uname", launch.userName, kSection);
    file->ReadString(u"confid", launch.meetingId, kSection);
    file->ReadString(u"confno", launch.meetingNumber, kSection);
  }
  if (launch.sid.IsEmpty() && launch.userId.IsEmpty() && launch.token.IsEmpty()) return;
  // Each switch replaces only its own field, so values from the file and from the command line can
  // be mixed.
  if (cmd->HasSwitch("stype")) launch.loginType = value("stype");
  if (cmd->HasSwitch("sid")) launch.sid = value("sid");
  if (cmd->HasSwitch("token")) launch.token = value("token");
  if (cmd->HasSwitch("uid")) launch.userId = value("uid");
  if (cmd->HasSwitch("uname")) {
    launch.userName = value("uname");
    // Only a name from the switch is decoded; one read from the file is used as it is. Without a
    // web service the switch's text stays undecoded.
    if (webService_) {
      Hux::CStringA decoded;
      webService_->DecodeLaunchText(Hux::ToUtf8(launch.userName), decoded, 1);
      launch.userName = Hux::FromUtf8(decoded);
    }
  }
}

void CQVPTApp::ProbeConfigFile() {
  if (launchTexts_[0].IsEmpty()) return;
  ConfigFile file(launchTexts_[0]);
  if (!file) return;
  Hux::CStringW ignored;
  file->ReadString(u"confid", ignored, kSection);
  file->ReadString(u"confno", ignored, kSection);
  file->ReadString(u"pwd", ignored, kSection);
}

void CQVPTApp::JoinFromConfigFile() {
  // Depends on the kind and the file path that RunCommandLineActions leaves behind, so that has to
  // run first.
  if (!webService_ || launchRecord_.kind != 2) return;
  Hux::CStringW meetingId, password;
  int64_t number = 0;
  if (!launchTexts_[0].IsEmpty()) {
    if (ConfigFile file(launchTexts_[0]); file) {
      file->ReadString(u"confid", meetingId, kSection);
      file->ReadInt64(u"confno", number, kSection);
      file->ReadString(u"pwd", password, kSection);
    }
  }
  // The file goes first and the launch record fills the gaps, for id and number separately. With
  // an id in the file and a number only on the command line, both reach the item. If both are
  // still unset, nothing is launched.
  if (meetingId.IsEmpty() && !launchRecord_.meetingId.IsEmpty()) meetingId = launchRecord_.meetingId;
  if (number == 0 && !launchRecord_.meetingNumber.IsEmpty()) ParseInt64(launchRecord_.meetingNumber, number);
  if (meetingId.IsEmpty() && number == 0) return;
  MeetingItem* item = webService_->Iface1()->CreateMeetingItem(0, 0);
  if (!item) return;
  item->SetMeetingId(meetingId);
  item->SetPassword(password);
  item->SetMeetingNumber(number);
  item->SetOptionWord(6);
  int state = 0;
  // Only state 4 is reported as a launch error; other failures end here without a report.
  if (!LaunchConfWithParams(state, kLaunchJoin, item, 1, 0, 0) && state == kConfLaunchRefused)
    OnConfLaunchError(kConfLaunchRefused, 0);
}

int CQVPTApp::StartMeetingWithOptions(int& outCode, const MeetingStartOptions& options) {
  return StartMeetingOn(webService_, outCode, options, 0);
}

int CQVPTApp::StartMeetingOn(QV_webservice::IQVWebServiceAPI* ws, int& outCode, const MeetingStartOptions& options,
                             int64_t extraOptionBits) {
  outCode = 0;
  ConfLaunchOptions launch;
  launch.actionKind = ConfLaunchOptions::kActionLocalShareJoin;
  // With no number and no launch text there is nothing to put into an item, so the launch goes
  // ahead without one. This stands before the service check because it needs no web service.
  if (options.meetingNumber == 0 && options.launchText.IsEmpty())
    return confInstanceMgr_->LaunchConf(nullptr, launch, outCode);
  if (!ws) {
    outCode = kCodeNoWebService;
    return 0;
  }
  MeetingItem* item = ws->Iface1()->CreateMeetingItem(0, 0);
  if (!item) {
    outCode = kCodeNoMeetingItem;
    return 0;
  }
  item->SetMeetingNumber(options.meetingNumber);
  item->SetOptionWord(6);
  if (!options.text.IsEmpty()) item->SetUserName(options.text);
  if (!options.password.IsEmpty()) item->SetPassword(options.password);
  // The flags and the extra bits are merged into one word: flagA and flagB set with extra bits
  // 0x20 give 0x38.
  item->SetLaunchOptions((options.flagA ? 0x8 : 0) | (options.flagB ? 0x10 : 0) | extraOptionBits);
  launch.text = options.launchText;
  launch.value = options.launchValue;
  launch.secondText = options.secondLaunchText;
  if (confInstanceMgr_->LaunchConf(item, launch, outCode)) return 1;
  ws->Iface1()->ReleaseMeetingItem(item);  // not taken: it stays ours
  return 0;
}

// The text becomes the item's user name, not a launch text. With meeting number 0, StartMeetingOn
// therefore launches without an item, and text, password and flags go unused.
int CQVPTApp::StartMeetingWithValues(int& outCode, const Hux::CStringW& text, int64_t meetingNumber,
                                     const Hux::CStringW& password, int flagA, int flagB) {
  MeetingStartOptions options;
  options.text = text;
  options.meetingNumber = meetingNumber;
  options.password = password;
  options.flagA = flagA;
  options.flagB = flagB;
  return StartMeetingWithOptions(outCode, options);
}

Hux::CStringW CQVPTApp::GetLogsFolder() {
  Hux::CStringW folder;
  return GetLogsDirectory(folder);
}

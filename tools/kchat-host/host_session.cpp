/*
 * Carries one run of the host from service setup through module loading and typed commands to
 * teardown. SetUpServices has to succeed before LoadModule, which uses the registry and UI sink
 * made there, and LoadModule before Run or PostAfterInit, which use the module's provider
 * unchecked. Typed lines enter at RunCommand, go through the command table, and the session's own
 * commands end in RunSessionCommand, which calls the module's interfaces or sends it a lifecycle
 * message. The session owns the services while the rest of the process sees raw pointers to them,
 * so Shutdown withdraws those pointers before it destroys the objects.
 */
#include "tools/kchat-host/host_session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "app/ptapp_api.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/app_proxy.h"
#include "hux/data_dir.h"
#include "hux/host_stores.h"
#include "hux/log.h"
#include "hux/main_db.h"
#include "hux/mb_message.h"
#include "hux/mb_messages.h"
#include "hux/message_loop.h"
#include "hux/mq_registry.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "kelu_data/client_action_data.h"
#include "kelu_data/client_data.h"
#include "maintenance/auto_updata_mgr.h"
#include "messenger_files/msg_file_info_checker.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"
#include "signin/partner_login_request.h"
#include "tools/kchat-host/chat_commands.h"
#include "tools/kchat-host/chat_failure_report.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/command_usage.h"
#include "tools/kchat-host/host_bridge.h"
#include "tools/kchat-host/host_calls.h"
#include "tools/kchat-host/messenger_commands.h"
#include "tools/kchat-host/option_file.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/settled_quit.h"
#include "tools/kchat-host/shown_text.h"
#include "ui/printing_ui_sink.h"

namespace {

using InitModuleFn = Hux::IHuxMessageQueueClient* (*)();
using TermModuleFn = int (*)(Hux::IHuxMessageQueueClient*);

// The address SendLifecycle gives the registry for its messages.
constexpr char kModuleId[] = "com.kelunet.module.PTApp";

// Splits on runs of whitespace and knows no quoting, so an argument cannot hold a blank. A blank
// line gives an empty list.
std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Packs a typed message into the queue's generic form; null when the message cannot be flattened.
template <typename Message>
std::unique_ptr<Hux::HuxMQ_Msg> Flatten(const Message& message) {
  auto msg = std::make_unique<Hux::HuxMQ_Msg>();
  if (!message.FlattenToMsg(*msg)) return nullptr;
  return msg;
}

}  // namespace

// The callbacks capture the session and read api_ when they are called, not now: no module is
// loaded yet, and Shutdown sets api_ back to null.
HostSession::HostSession(std::ostream& out)
    : out_(out),
      quit_(std::make_unique<SettledQuit>(
          out, std::cerr,
          SettledQuit::Counts{.inFlight = [this] { return SendsInFlight(api_); },
                              .notStored = [this] { return HeldSends(api_); },
                              .unsent = [this] { return UnsentMessages(api_); },
                              .giveUpUnsent = [this] { return GiveUpUnsentMessages(api_); },
                              .gaveUpHandedOver = [] { return ChatFailureReport::QuitGaveUpHandedOver(); },
                              .tryChatNow = [this] { return TryChatLoginNow(api_); },
                              .whyUnsent = [] { return ChatFailureReport::WhyNotSent(); },
                              .chatLoggingIn = [this] { return ChatLoggingIn(api_); }})) {}

// After an explicit Shutdown, client_ and moduleHandle_ are already null, so the module is neither
// terminated nor unloaded twice.
HostSession::~HostSession() { Shutdown(); }

// The order matters: the folder is chosen first, then created and checked for writing, then the
// stores are opened in it, and only then come the services built on those stores. An empty dataDir
// keeps the default folder and leaves KCHAT_HOME as it was.
bool HostSession::SetUpServices(const std::string& dataDir) {
  if (!dataDir.empty()) {
    Hux::SetDataDirectory(Hux::FromUtf8(dataDir.c_str()));
    // The meeting processes started from here look for their channel below the same folder.
    setenv("KCHAT_HOME", dataDir.c_str(), 1);
  }
  std::string dir = Hux::GetDataDirectoryUtf8();
  if (dir.empty()) {
    std::cerr << "kchat-host: no data folder: set HOME or give --data-dir" << std::endl;
    return false;
  }
  if (!Hux::CreatePrivateDirectories(dir) || !CanWriteIn(dir)) {
    std::cerr << "kchat-host: cannot use the data folder " << dir << ": " << std::strerror(errno) << std::endl;
    return false;
  }
  // Kept for the whole session, because the account store made next works on its main database and
  // secrets.
  stores_ = Hux::HostStores::OpenAndInstall();
  if (!stores_) {
    // The log is named only where one was written.
    const std::string log = Hux::GetLogFilePath();
    std::cerr << "kchat-host: cannot open the stores in " << dir
              << (!log.empty() && access(log.c_str(), R_OK) == 0 ? " (details in " + log + ")" : std::string())
              << std::endl;
    return false;
  }
  accountStore_ = kelu_data::CreateSqliteAccountStore(stores_->mainDb(), stores_->secrets());
  // This and the following install calls pass a raw pointer; ownership stays with the member,
  // which must live until Shutdown installs null in its place.
  Hux::HostInstallKeluAccountManager(accountStore_.get());
  auto clientData = std::make_unique<SqliteKeluClientData>();
  // A damaged or refused message database is said where the user looks, not only in the log.
  clientData->database()->SetUserNotice([](const std::string& line) { std::cerr << "host: " << line << std::endl; });
  // The concrete type was needed to reach database() for the notice; from here on the session
  // holds the object through its interface.
  clientData_ = std::move(clientData);
  Hux::HostInstallKeluClientData(clientData_.get());
  clientActions_ = kelu_data::CreateFileClientActionData();
  Hux::HostInstallKeluClientActionData(clientActions_.get());
  webImageCache_ = kelu_data::CreateMemoryWebImageCacheData();
  Hux::HostInstallKeluMeetingWebImageCacheData(webImageCache_.get());
  videoBackgrounds_ = kelu_data::CreateMemoryVideoBackgroundData();
  Hux::HostInstallKeluMeetingVideoBkgndData(videoBackgrounds_.get());
  registry_ = std::make_unique<Hux::CHuxMessageQueueRegistry>();
  Hux::HostInstallMessageQueueService(registry_.get());
  // The sink gets a getter instead of the pointer because api_ is still null here and is filled in
  // by LoadModule.
  ui_ = MakeHostUISink(out_, [this] { return api_; });
  return true;
}

// On failure nothing is undone here: whatever was already loaded or initialised stays in the
// members, and Shutdown takes it down from there.
bool HostSession::LoadModule(const std::string& modulePath) {
  // RTLD_NOW resolves the module's functions at once, so a missing one fails here with a message
  // rather than in the middle of a run. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // later.
  moduleHandle_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!moduleHandle_) {
    out_ << "host: cannot load " << modulePath << ": " << dlerror() << std::endl;
    return false;
  }
  auto init = reinterpret_cast<InitModuleFn>(dlsym(moduleHandle_, "InitModule"));
  // TermModule is looked up before InitModule runs, so a module that could not be ended is never
  // started.
  if (!init || !dlsym(moduleHandle_, "TermModule")) {
    out_ << "host: " << modulePath << " exports no InitModule/TermModule" << std::endl;
    return false;
  }
  client_ = init();
  if (!client_) {
    out_ << "host: InitModule failed" << std::endl;
    return false;
  }
  out_ << "host: loaded module " << client_->GetModuleId() << " from " << modulePath << std::endl;
  registry_->RegisterModule(client_);
  api_ = static_cast<IQVPTAppAPI*>(client_->QueryInterface("kelunet.class.IQVPTAppAPI"));
  provider_ = static_cast<Hux::IQVAppProvider*>(client_->QueryInterface("kelunet.class.IQVAppProvider"));
  idle_ = static_cast<Hux::IQVIdleHandler*>(client_->QueryInterface("kelunet.class.CLASS_ID_IQVIdleHandler"));
  out_ << "host: interfaces api=" << (api_ ? "yes" : "no") << " provider=" << (provider_ ? "yes" : "no")
       << " idle=" << (idle_ ? "yes" : "no") << std::endl;
  // The idle handler may be missing; without the other two no command or main loop could work.
  if (!api_ || !provider_) return false;
  provider_->UpdateUIProvider(ui_.get());
  api_->SetUISink(ui_.get());
  return true;
}

// Answers -1 without a module. The message stays owned here and is freed on return, after the
// registry's call has come back.
int HostSession::SendLifecycle(const char* name, std::unique_ptr<Hux::HuxMQ_Msg> msg) {
  if (!client_) return -1;
  int result = registry_->SendToModule(kModuleId, name, msg.get());
  out_ << "host: " << name << " -> " << result << std::endl;
  return result;
}

// Only "quit" answers false. An unknown command or a wrong argument still answers true, so a
// typing error does not end the session.
bool HostSession::RunCommand(const std::string& line) {
  std::vector<std::string> words = SplitWords(line);
  AttachMessengerUI(api_, out_);
  if (words.empty()) return true;
  const std::string& cmd = words[0];
  if (cmd == "quit") return false;
  const HostCommand* command = FindHostCommand(cmd);
  if (!command) {
    if (usage_) out_ << usage_().LineFor(cmd) << std::endl;
    return true;
  }
  HostCommandContext context{*this, api_, out_};
  // The checks run left to right: too few arguments or a missing handler prints the usage line
  // without calling anything, and a handler that answers false prints the same line. The command
  // word itself is not an argument, hence the minus one: "join 123" has two words and one
  // argument.
  if (words.size() - 1 < RequiredArguments(command->args) || !command->handler ||
      !command->handler(context, words, line)) {
    out_ << UsageLine(cmd) << std::endl;
  }
  return true;
}

// Each branch tests the word count together with the name, so a known command with the wrong count
// falls through to the final false. "network 1" has two words where three are needed and ends
// there. A true answer means the words fitted, not that the action succeeded.
bool HostSession::RunSessionCommand(const std::vector<std::string>& words, const std::string& line) {
  const std::string& cmd = words[0];
  if (cmd == "active" && words.size() == 1) {
    SendLifecycle(Hux::kMBNameAppActive, Flatten(CQVMBMessage_NotifyAppActive()));
  } else if (cmd == "inactive" && words.size() == 1) {
    SendLifecycle(Hux::kMBNameAppInActive, Flatten(CQVMBMessage_NotifyAppInActive()));
  } else if (cmd == "network" && words.size() == 3) {
    uint32_t state = 0, flag = 0;
    // Both numbers are parsed before the message is built, so a bad second one sends nothing.
    if (!Hux::StringToUInt(words[1], &state) || !Hux::StringToUInt(words[2], &flag)) return false;
    CQVMBMessage_NotifyNetworkStateChanged m;
    m.Set_State(state);
    m.Set_Flag(flag);
    SendLifecycle(Hux::kMBNameNetworkState, Flatten(m));
  } else if (cmd == "appevent" && words.size() >= 2) {
    uint32_t id = 0;
    if (!Hux::StringToUInt(words[1], &id)) return false;
    // The parameter is cut from the raw line because splitting would lose its inner blanks.
    // "appevent 7  a  b" leaves "  a  b" after the id, and dropping the leading spaces gives "a
    // b". With nothing after the id the parameter is empty.
    std::string rest = line.substr(line.find(words[1]) + words[1].size());
    size_t start = rest.find_first_not_of(' ');
    CQVMBMessage_NotifyAppEvent m;
    m.Set_EventID(id);
    m.Set_Param(Hux::FromUtf8(start == std::string::npos ? "" : rest.substr(start).c_str()));
    SendLifecycle(Hux::kMBNameAppEvent, Flatten(m));
  } else if (cmd == "login" && words.size() == 3) {
    // The password is never echoed.
    const int result = api_->LoginWithEmail(Hux::FromUtf8(words[1].c_str()), Hux::FromUtf8(words[2].c_str()), 0);
    // Words are split at blanks, so a password containing one makes more than three words and
    // never reaches this branch.
    out_ << "host: login " << words[1] << " -> " << CodeResult(CodeFamily::kLogin, result) << std::endl;
  } else if (cmd == "partner-login" && words.size() >= 2) {
    return PartnerLogin(words);
  } else if (cmd == "start" && words.size() == 1) {
    // An instant meeting: no invitees, a new meeting number.
    const int result = api_->StartMeetingWithContacts({}, {}, Hux::CStringW(), 0, 0);
    out_ << "host: start -> " << CodeResult(CodeFamily::kMeeting, result) << std::endl;
  } else if (cmd == "launch" && words.size() == 2) {
    const int result = provider_->HandleCommandLine(Hux::FromUtf8(words[1].c_str()).c_str());
    out_ << "host: launch -> " << result << std::endl;
  } else if (cmd == "calls") {
    RunCallsCommand(api_, words, out_);
  } else if (cmd == "join" && words.size() == 2) {
    // False comes back only for an unusable number, which makes the caller print the usage line.
    return JoinMeeting(words[1]);
  } else if (cmd == "leave" && words.size() == 1) {
    const int result = api_->LeaveMeeting(Hux::CStringW(), u"Leave");
    out_ << "host: leave -> " << CodeResult(CodeFamily::kMeeting, result) << std::endl;
  } else if (cmd == "fileinfo" && words.size() >= 2) {
    // The rest of the line, so a path may hold blanks.
    FileInfo(line.substr(line.find(words[1])));
  } else if (cmd == "settings" && words.size() == 1) {
    PrintSettings();
  } else if (cmd == "update-check" && words.size() == 1) {
    UpdateCheck();
  } else if (cmd == "state" && words.size() == 1) {
    out_ << "host: meeting state " << api_->GetMeetingState() << " number " << api_->GetActiveMeetingNumber()
         << std::endl;
  } else {
    return false;
  }
  return true;
}

// The word count must fit the kind exactly: "user" needs a code, while "device" and "auto" take
// nothing more. Any other combination answers false before the module is called.
bool HostSession::PartnerLogin(const std::vector<std::string>& words) {
  PartnerLoginRequest request;
  const std::string& kind = words[1];
  if (kind == "device" && words.size() == 2) {
    request.kind = PartnerLoginRequest::kDevice;
  } else if (kind == "user" && words.size() == 3) {
    request.kind = PartnerLoginRequest::kUser;
    request.text = Hux::FromUtf8(words[2].c_str());
  } else if (kind == "auto" && words.size() == 2) {
    request.kind = PartnerLoginRequest::kAuto;
  } else {
    return false;
  }
  // The code is never echoed.
  out_ << "host: partner-login " << kind << " -> " << api_->ExtOp25(&request) << std::endl;
  return true;
}

// Needs both views of the settings data: the interface for the flags and idle time, the helper for
// the buddy count.
void HostSession::PrintSettings() {
  IQVPTSettingHelper* settings = api_->GetDataHelperIface();
  CQVPTDataHelper* helper = api_->GetDataHelper();
  if (!settings || !helper) {
    out_ << "host: settings: no data helper" << std::endl;
    return;
  }
  // The count is asked for through the buddy interface, to which the helper converts implicitly.
  const IQVXPTBuddyHelper* buddies = helper;
  // std::hex stays set on a stream until it is changed, so std::dec has to come before the idle
  // minutes: 15 would otherwise print as "f", and so would numbers in later lines of this shared
  // stream.
  out_ << "host: settings general=0x" << std::hex << settings->GetGeneralSettings() << " ex=0x"
       << settings->GetGeneralSettingsEx() << std::dec << " idle=" << settings->GetIdleMinutes()
       << " buddies=" << buddies->GetBuddyCount() << std::endl;
}

// Zero, negative and unparsable numbers answer false and bring up the usage line. A missing web
// service answers true after its own message, since the words were right.
bool HostSession::JoinMeeting(const std::string& numberText) {
  int64_t number = 0;
  if (!Hux::StringToInt64(numberText, &number) || number <= 0) return false;
  QV_webservice::IQVWebServiceAPI* ws = api_->GetWebService();
  // Meeting items are made by the module's web service, so without one there is nothing to hand to
  // the join call.
  MeetingItem* item = ws ? ws->Iface1()->CreateMeetingItem(0, 0) : nullptr;
  if (!item) {
    out_ << "host: join: no web-service module to describe the meeting" << std::endl;
    return true;
  }
  item->SetMeetingNumber(number);
  // The application takes the item: it launches it or gives it back.
  api_->JoinMeetingWithParams(item, 1, 0);
  // The state is read straight after the call, so it shows where the join stands at that moment,
  // not its final outcome.
  out_ << "host: join " << number << " -> state " << api_->GetMeetingState() << std::endl;
  return true;
}

void HostSession::FileInfo(const std::string& path) {
  // Only through the interfaces: the class itself lives inside the module.
  ns_kelu_messager::MSGFileInfoChecker* found = api_->GetFileInfoChecker();
  // The found object serves two interfaces. Converting a null pointer gives null again, so both
  // conversions can stand before the null check.
  ns_kelu_messager::FileInfoChecker* checker = found;
  ns_kelu_messager::FileDescriber* describer = found;
  if (!found) {
    out_ << "host: fileinfo: no file checker" << std::endl;
    return;
  }
  const Hux::CStringW wpath = Hux::FromUtf8(path.c_str());
  int32_t type = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // A result of zero means the dimensions are not known, and "unknown" is printed instead of 0x0;
  // the type is printed either way.
  const int sized = describer->DescribeFile(wpath, &type, &width, &height);
  out_ << "host: fileinfo " << path << " -> type " << type << " size ";
  if (sized) {
    out_ << width << "x" << height;
  } else {
    out_ << "unknown";
  }
  out_ << " gif " << checker->IsGifFile(wpath) << " acceptable-gif " << checker->IsAcceptableGif(wpath) << std::endl;
}

void HostSession::UpdateCheck() {
  // An explicit check (forced), then what the auto-update manager holds.
  int ready = 0;
  const int result = api_->StartUpdate(ready, 0, 1);
  // May be null; the line then shows state -1 and empty texts, the same -1 that UpdateState
  // answers.
  const AutoUpdateInfo* info = api_->GetAutoUpdateInfo();
  out_ << "host: update-check -> " << result << " ready " << ready << " state " << (info ? info->state : -1)
       << " version \"" << (info ? ShownText(info->newVersion) : std::string()) << "\" package \""
       << (info ? ShownText(info->packagePath) : std::string()) << "\"" << std::endl;
}

// Without a loaded module this answers 0, the same as no meeting.
int HostSession::MeetingState() const { return api_ ? api_->GetMeetingState() : 0; }

int HostSession::UpdateState() const {
  const AutoUpdateInfo* info = api_ ? api_->GetAutoUpdateInfo() : nullptr;
  return info ? info->state : -1;
}

// Answers 0 before the module is loaded and after Shutdown, when api_ is null.
int HostSession::SignedIn() const { return api_ ? api_->HasUsableAccount() : 0; }

int HostSession::ChatLoggedIn() const { return IsChatLoggedIn(api_); }

// The task runs later on the main loop and captures the session, so the session and its provider
// must still be there then. After-init is sent before the bridge opens, so the module has had that
// message before another host's switches can arrive.
void HostSession::PostAfterInit() {
  Hux::PostTask([this] {
    SendLifecycle(Hux::kMBNameNotifyAfterInit, Flatten(CQVMBMessage_NotifyAfterInit()));
    // Another host started for this data folder hands its switches over here.
    out_ << "host: add-in bridge -> " << provider_->InitOutlookIPCWindow(kHostBridgeName) << std::endl;
  });
}

// Does nothing before SetUpServices has opened the stores or after Shutdown has released them.
void HostSession::FoldStoreLog() {
  if (stores_) stores_->mainDb().FoldLogIn();
}

// Only starts the quit: SettledQuit watches the counts given to it in the constructor, and Run
// returns later.
void HostSession::Quit() { quit_->Begin(); }

int HostSession::Run() { return provider_->RunMainMessageLoop(); }

// Takes things down in the reverse of their dependence: module first, then its code, then the
// installed pointers, then the objects behind them. Each step copes with a session that got only
// part of the way up.
void HostSession::Shutdown(const std::function<void()>& beforeUnload) {
  if (client_) {
    // Has to come before unregistering, because the message travels through the registry to the
    // module.
    SendLifecycle(Hux::kMBNameNotifyBeforeTerm, Flatten(CQVMBMessage_NotifyBeforeTerm()));
    registry_->UnregisterModule(client_);
    auto term = reinterpret_cast<TermModuleFn>(dlsym(moduleHandle_, "TermModule"));
    out_ << "host: TermModule -> " << (term ? term(client_) : -1) << std::endl;
    // Cleared as soon as the module has ended, so the queries and callbacks that read api_ find
    // null rather than an interface that is gone.
    client_ = nullptr;
    api_ = nullptr;
    provider_ = nullptr;
    idle_ = nullptr;
  }
  // Runs even when no module was loaded. After dlclose, a destructor or virtual call whose code
  // lies in the module would jump into unmapped memory.
  if (beforeUnload) beforeUnload();
  if (moduleHandle_) {
    dlclose(moduleHandle_);
    moduleHandle_ = nullptr;
  }
  // The global pointers are withdrawn before the objects are destroyed, so a lookup during
  // teardown finds null instead of a dead service.
  Hux::HostInstallMessageQueueService(nullptr);
  Hux::HostInstallKeluClientData(nullptr);
  Hux::HostInstallKeluClientActionData(nullptr);
  Hux::HostInstallKeluMeetingVideoBkgndData(nullptr);
  Hux::HostInstallKeluMeetingWebImageCacheData(nullptr);
  Hux::HostInstallKeluAccountManager(nullptr);
  // The message database closes beside the main one: each close waits for its log to reach the disk.
  std::thread messages;
  try {
    // The lambda takes the store over and is mutable so that it can reset it, which makes the
    // closing happen on that thread. If no thread can be started, the store is destroyed together
    // with the lambda, on this one.
    messages = std::thread([data = std::move(clientData_)]() mutable { data.reset(); });
  } catch (const std::system_error&) {
    clientData_.reset();
  }
  clientActions_.reset();
  // The account store works on the main database, so it goes before stores_.
  accountStore_.reset();
  stores_.reset();
  registry_.reset();
  // The wait keeps the process from ending before the message database is closed; destroying a
  // std::thread that is still joinable would also terminate the program. After a failed start
  // there is nothing to join.
  if (messages.joinable()) messages.join();
}

// kchat-host: loads libkChatApp.so and drives it as the client's host process does.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hux/command_line.h"
#include "hux/data_dir.h"
#include "hux/heap_trim.h"
#include "hux/message_loop.h"
#include "hux/number.h"
#include "hux/process.h"
#include "hux/string_convert.h"
#include "hux/user_idle.h"
#include "qvx/async_socket.h"
#include "tools/kchat-host/active_meeting_commands.h"
#include "tools/kchat-host/browser_commands.h"
#include "tools/kchat-host/chat_commands.h"
#include "tools/kchat-host/chat_server_option.h"
#include "tools/kchat-host/clock_commands.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/command_usage.h"
#include "tools/kchat-host/contact_commands.h"
#include "tools/kchat-host/cpu_marks.h"
#include "tools/kchat-host/download_commands.h"
#include "tools/kchat-host/e2e_commands.h"
#include "tools/kchat-host/e2e_directory_commands.h"
#include "tools/kchat-host/files_commands.h"
#include "tools/kchat-host/forwarding_commands.h"
#include "tools/kchat-host/gif_commands.h"
#include "tools/kchat-host/group_commands.h"
#include "tools/kchat-host/host_bridge.h"
#include "tools/kchat-host/host_crash.h"
#include "tools/kchat-host/host_session.h"
#include "tools/kchat-host/line_atomic_output.h"
#include "tools/kchat-host/messenger_commands.h"
#include "tools/kchat-host/notify_commands.h"
#include "tools/kchat-host/option_file.h"
#include "tools/kchat-host/p2p_commands.h"
#include "tools/kchat-host/partner_commands.h"
#include "tools/kchat-host/profile_commands.h"
#include "tools/kchat-host/requests_commands.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/send_commands.h"
#include "tools/kchat-host/state_await.h"
#include "tools/kchat-host/sticker_commands.h"
#include "tools/kchat-host/subscription_commands.h"
#include "tools/kchat-host/typed_input.h"
#include "tools/kchat-host/unread_commands.h"
#include "tools/kchat-host/upgrade_standin.h"
#include "tools/kchat-host/ws_script.h"

namespace {

std::string HelpText() {
  std::ostringstream help;
  help << "usage: kchat-host [--data-dir DIR] [--module PATH] [--ws-script FILE] [--chat-server HOST:PORT]\n"
          "                  [--chat-ca FILE] [--chat-keepalive SECONDS] [--xmpp-script FILE] [--e2e-directory DIR]\n"
          "                  [--ws-files DIR]\n"
          "                  [--callout-server HOST:PORT] [--callout-ca FILE] [--clock-ahead SECONDS] [--cpu-marks]\n"
          "                  [--verbose] [--help] [--commands] [--version]\n"
          "                  [-- MODULE-ARGS...]\n"
          "Reads commands from standard input, one a line:\n"
       << CommandsHelp()
       << "-- MODULE-ARGS: the client's switches (--action=join|start|schedule, --config=FILE, --cid, --cno,\n"
          "--url, --actionid, ...). A second host started for the same data folder hands them to the running\n"
          "one over the add-in bridge, prints \"host: forwarded <code> <switches>\" and exits: --action=join --cno=N\n"
          "joins meeting N in the running host (which needs --ws-script for the meeting service).\n"
          "End of input or SIGINT/SIGTERM also quits (a signal ends a running await at once; a second signal quits\n"
          "without waiting for acknowledgements; during the start, a signal ends the host at once).\n"
          "--ws-script FILE: web-service answers from a JSON rule file (steps: \"sink\": \"OnLoginResult\",\n"
          "\"OnGoogleAccessToken\" or \"OnGoogleTokenRefreshed\" with \"access_token\", \"refresh_token\",\n"
          "\"expires_in\" for the Google API object's answers,\n"
          "or \"complete\": \"giphy\" with \"gifs\" for submitted GIF searches, or \"complete\": \"partner\"\n"
          "with \"match\", \"status\" and \"body\" for partner-server requests); a bad file is named with\n"
          "the reason on stderr and the host exits with code 2. Every option file is a regular file (not a FIFO,\n"
          "device or folder).\n"
          "--chat-server HOST:PORT: chat over this XMPP server (TLS verified) instead of the stand-in;\n"
          "--chat-ca FILE: PEM certificate authorities the chat server's certificate may chain to.\n"
          "--chat-keepalive SECONDS: ping a server silent this long; an answer missing as long ends the\n"
          "  connection as lost (default 25).\n"
          "--e2e-directory DIR: the web-service stand-in answers end-to-end requests (certificate\n"
          "registration, device lists, key ciphers) from DIR, shared (file-locked) with every host started\n"
          "with the same DIR; the module gets an OpenSSL crypto service trusting DIR's test authority.\n"
          "--ws-files DIR: the web-service stand-in's file service keeps uploaded files in DIR under their\n"
          "web file ids and serves downloads from it, in chunks with progress (\"ws file ...\" lines); hosts\n"
          "given the same DIR download each other's uploads. Downloads of a URL into a file (GIF pictures)\n"
          "complete too: the web file the URL's last component names, else the URL's text (\"ws url ...\").\n"
          "It also keeps each signed-in user's marked-unread list in DIR/marks and answers the marks\n"
          "fetches and commits from it (\"ws marks ...\" lines), and each user's private sticker list in\n"
          "DIR/stickers: an added file is copied under a new sticker id (\"ws sticker add ...\").\n"
          "--callout-server HOST:PORT: the web-service stand-in's meetings list this call server (TLS, the\n"
          "certificate verified for HOST), so dial places phone calls through it (tools/call-server);\n"
          "--callout-ca FILE: PEM certificate authorities the call server's certificate may chain to.\n"
          "--clock-ahead SECONDS: the host's clock runs that far ahead of the computer's (-31536000..31536000;\n"
          "negative: behind), as after a long absence: what the server archived before then is older than any\n"
          "catch-up (the clock-ahead command sets it again while the host runs). Messages are still timed by\n"
          "the chat server's clock, which each login reads, and counted on by a clock the wall time does not move.\n"
          "--cpu-marks: prints the CPU the process has used at each step of its start (\"host: cpu <step>\n"
          "<ms>\": main, services, stand-ins, module, started at UI event 69) and at the first chat login\n"
          "  that succeeds (chat-login, before msg.OnXmppLoggedIn 0).\n"
       << kChatScriptHelp
       << "--verbose: the stand-in meeting process prints its own steps too (args, recv, sent, its exit);\n"
          "  without it only what went wrong there.\n"
          "--commands: prints only the command list, as docs/host.md's \"Commands\" section gives it.\n"
          "--data-dir DIR: the data folder (made 0700 when missing; it must be writable); without it\n"
          "  $KCHAT_HOME, else $XDG_DATA_HOME/kchat, else ~/.local/share/kchat. The log, with the details of\n"
          "  every failure, is <data folder>/logs/kchat.log (KCHAT_LOG=1 copies it to standard error).\n"
          "Failures print one line on standard error: a chat sign-in refused or unreachable (\"host: chat\n"
          "  sign-in failed: ...\"), a bad option or folder (\"kchat-host: ...\"), a damaged message database\n"
          "  (\"host: message database damaged, moved aside to FILE and a new one started\") or one that\n"
          "  cannot be used (\"host: ... messages are not stored this run\").\n"
          "Exit codes: 0 after quit, end of input or a signal; 1 the module cannot be loaded; 2 a bad option or\n"
          "  an unusable folder; 3 another kchat-host runs on the data folder; 130/143 SIGINT/SIGTERM during the\n"
          "  start.\n";
  return help.str();
}

void PrintHelp() { std::cout << HelpText(); }

// Each spelling of the table with its usage, for the lines no command took.
std::vector<std::pair<std::string, std::string>> CommandUsages() {
  std::vector<std::pair<std::string, std::string>> usages;
  for (const HostCommand& command : HostCommands()) {
    for (const std::string& name : command.names) {
      usages.emplace_back(name, name + (command.args.empty() ? "" : " " + command.args));
    }
  }
  return usages;
}

// Made on the first line no command took, not at the start: most runs never mistype a command.
const CommandUsage& HostCommandUsage() {
  static const CommandUsage usage(CommandUsages());
  return usage;
}

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// Beside the program in the build tree; installed, in the library folder's kchat folder.
std::string DefaultModulePath() {
  const std::string beside = ExecutableFolder() + "/libkChatApp.so";
  if (access(beside.c_str(), F_OK) == 0) return beside;
  return ExecutableFolder() + "/" KCHAT_BIN_TO_LIB "/kchat/libkChatApp.so";
}

// The words of a typed line, split at white space.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string FirstWord(const std::string& line) {
  std::vector<std::string> words = Words(line);
  return words.empty() ? std::string() : words[0];
}

// "await <state> [ms]", "await signed-in [ms]", "await chat [ms]" or "await update [ms]": holds further input
// until the meeting state is reached, an account is signed in, its chat session is logged in or an update
// check has settled (or the time is up), so a
// script need not guess how long either takes. "await msg" waits for a received message.
void Await(HostSession& session, const std::string& line) {
  std::istringstream in(line);
  std::string word, what;
  long ms = 10000;
  in >> word >> what;
  if (what == "msg") {
    AwaitMessage(line, std::cout);
    return;
  }
  const bool signIn = what == "signed-in";
  const bool chat = what == "chat";
  const bool update = what == "update";
  if (!signIn && !chat && !update && what != "0" && what != "1" && what != "2") {
    std::cout << "host: usage: await <state 0-2>|signed-in|chat|update|msg [ms]" << std::endl;
    return;
  }
  // A time given must be one: "await chat abc" waiting the default time would read as an answer to it.
  if (std::string time; in >> time) {
    int64_t given = 0;
    if (!Hux::StringToInt64(time.c_str(), &given) || given < 0) {
      std::cout << "host: await " << what << " -> " << Word("bad time") << " (milliseconds, 0 or more)" << std::endl;
      return;
    }
    ms = static_cast<long>(given);
  }
  const int wanted = signIn || chat ? 1 : update ? 0 : what[0] - '0';
  const LoopStateAwaits::Outcome outcome = HostStateAwaits().Await(
      [&session, signIn, chat, update, wanted] {
        int value = 0;
        if (update) {
          // Settled: ready, no update or failed (not idle, not still checking).
          value = session.UpdateState() >= 2 ? 0 : 1;
        } else {
          value = chat ? session.ChatLoggedIn() : signIn ? session.SignedIn() : session.MeetingState();
        }
        return value == wanted;
      },
      std::chrono::milliseconds(ms));
  std::cout << "host: await " << what << " -> "
            << (outcome == LoopStateAwaits::Outcome::kReached   ? Word("reached")
                : outcome == LoopStateAwaits::Outcome::kStopped ? Word("stopped")
                                                                : Word("timed out"))
            << std::endl;
}

// A folder an option names: not empty, made when missing, and one this user may write in; else why not.
bool UsableFolder(const std::string& option, const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = option + " needs a folder, not an empty name";
    return false;
  }
  if (!Hux::CreatePrivateDirectories(path)) {
    *error = option + " " + path + ": cannot make the folder (" + std::strerror(errno) + ")";
    return false;
  }
  if (!CanWriteIn(path)) {
    // The folder is there: "no such file" for a new one means it takes none (a virtual file system such as /proc).
    const std::string why = errno == ENOENT ? "it takes no new files" : std::strerror(errno);
    *error = option + " " + path + ": cannot write in the folder (" + why + ")";
    return false;
  }
  return true;
}

// The options that take a value.
bool TakesValue(const std::string& option) {
  for (const char* o : {"--data-dir", "--ws-script", "--ws-files", "--callout-server", "--callout-ca",
                        "--e2e-directory", "--clock-ahead", "--module", "--chat-server", "--chat-ca",
                        "--chat-keepalive", "--xmpp-script"}) {
    if (option == o) return true;
  }
  return false;
}

// The session once its start is over, until its loop ends; then the host is ending.
std::atomic<HostSession*> g_startedSession{nullptr};
std::atomic<bool> g_ending{false};

// The signal thread. A signal ends any wait of the input at once and quits as "quit" does; a second one quits
// without waiting for acknowledgements. During the start (which may wait: a module file that does not open, a
// slow folder) there is nothing to quit yet, and the host ends at once with 128 + the signal's number.
void TakeSignals(sigset_t signals) {
  for (int count = 0;; ++count) {
    int sig = 0;
    if (sigwait(&signals, &sig) != 0) return;
    StopAwaits();
    HostSession* session = g_startedSession.load();
    if (!session && !g_ending.load()) {
      const std::string line = "kchat-host: " + std::string(sig == SIGINT ? "SIGINT" : "SIGTERM") +
                               " during the start: ended before the module started\n";
      [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
      _exit(128 + sig);
    }
    if (count == 0 && session) {
      Hux::PostTask([session] { session->Quit(); });
    } else {
      Hux::PostQuitMessage(0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kchat_host::LineAtomicBuffer* const lines = kchat_host::MakeLinesAtomic(std::cout);
  // Standard error too: a reader that takes both streams as one must never see a line of each spliced together.
  kchat_host::MakeLinesAtomic(std::cerr);
  std::string dataDir;
  std::string wsScript;
  std::string e2eDirectory;
  std::string filesFolder;
  std::string callOutServer;
  std::string modulePath = DefaultModulePath();
  std::vector<const char*> moduleArgs = {argv[0]};
  ChatServerOption chatServer;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool taken = false;
    std::string error;
    if (TakesValue(a) && i + 1 >= argc) {
      std::cerr << "kchat-host: " << a << " needs a value\n";
      return 2;
    }
    if (!chatServer.Parse(argc, argv, &i, &taken, &error)) {
      std::cerr << "kchat-host: " << error << "\n";
      return 2;
    }
    if (taken) continue;
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    } else if (a == "--commands") {
      // The command list of docs/host.md, made from the same table as the help.
      std::cout << CommandsMarkdown();
      return 0;
    } else if (a == "--version") {
      std::cout << "kchat-host " KCHAT_VERSION "\n";
      return 0;
    } else if (a == "--data-dir" && i + 1 < argc) {
      dataDir = argv[++i];
      if (!UsableFolder(a, dataDir, &error)) {
        std::cerr << "kchat-host: " << error << "\n";
        return 2;
      }
    } else if (a == "--ws-script" && i + 1 < argc) {
      wsScript = argv[++i];
    } else if (a == "--ws-files" && i + 1 < argc) {
      filesFolder = argv[++i];
      if (!UsableFolder(a, filesFolder, &error)) {
        std::cerr << "kchat-host: " << error << "\n";
        return 2;
      }
    } else if (a == "--callout-server" && i + 1 < argc) {
      callOutServer = argv[++i];
      const size_t colon = callOutServer.rfind(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == callOutServer.size()) {
        std::cerr << "kchat-host: --callout-server wants HOST:PORT, not " << callOutServer << "\n";
        return 2;
      }
    } else if (a == "--callout-ca" && i + 1 < argc) {
      const std::string file = argv[++i];
      if (std::string why; CountTrustFileCertificates(file, &why) == 0) {
        std::cerr << "kchat-host: --callout-ca: " << why << "\n";
        return 2;
      }
      qvx::set_call_out_trust_file(file);
    } else if (a == "--e2e-directory" && i + 1 < argc) {
      e2eDirectory = argv[++i];
      if (!UsableFolder(a, e2eDirectory, &error)) {
        std::cerr << "kchat-host: " << error << "\n";
        return 2;
      }
    } else if (a == "--clock-ahead" && i + 1 < argc) {
      int64_t seconds = 0;
      if (!Hux::StringToInt64(argv[++i], &seconds) || !SetHostClockAhead(seconds)) {
        std::cerr << "kchat-host: --clock-ahead takes seconds from -" << kMaxClockAheadSeconds << " to "
                  << kMaxClockAheadSeconds << "\n";
        return 2;
      }
    } else if (a == "--cpu-marks") {
      kchat_host::EnableCpuMarks();
    } else if (a == "--module" && i + 1 < argc) {
      modulePath = argv[++i];
    } else if (a == "--") {
      for (++i; i < argc; ++i) moduleArgs.push_back(argv[i]);
    } else if (a == "--verbose") {
      verbose = true;
    } else {
      std::cerr << "kchat-host: unknown option " << a << " (kchat-host --help lists the options)\n";
      return 2;
    }
  }
  if (modulePath.empty() || modulePath[0] != '/') {
    std::cerr << "kchat-host: the module is loaded by absolute path only\n";
    return 2;
  }
  // The stand-in meeting process prints its own steps only when asked: otherwise they read as the host's.
  if (!verbose) setenv("KCHAT_FAKE_CONFAPP_QUIET", "1", 0);

  // Signals are taken by one thread from here on (every thread made later inherits the mask): during the start
  // they end the host at once, afterwards they quit on the main loop.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(TakeSignals, signals).detach();
  // A write past the file-size limit fails as a full disk does (the store reports it) instead of ending the host.
  signal(SIGXFSZ, SIG_IGN);

  Hux::CommandLine::Init(static_cast<int>(moduleArgs.size()), moduleArgs.data());
  Hux::CMessageLoop::Main()->BindToCurrentThread();

  // Loading and binding the program and its libraries, and their static initialisers.
  kchat_host::CpuMark(std::cout, "main");
  HostSession session(std::cout);
  session.SetCommandUsage(&HostCommandUsage);
  if (!session.SetUpServices(dataDir)) return 2;
  kchat_host::CpuMark(std::cout, "services");
  // A second host's only line is what became of it: its hand-over, or why it does not run.
  std::ostringstream forwarded;
  if (ForwardToRunningHost(forwarded, moduleArgs)) {
    if (moduleArgs.size() > 1) {
      std::cout << forwarded.str() << std::flush;
      return 0;
    }
    // Nothing to hand over: the user meant to run a host of their own here.
    std::cerr << "kchat-host: another kchat-host is running on the data folder " << Hux::GetDataDirectoryUtf8()
              << "; standard input is not read. Give this one another --data-dir, or hand switches to the running "
                 "one after --\n";
    return 3;
  }
  std::cout << "host: data folder " << Hux::GetDataDirectoryUtf8() << std::endl;
  if (std::string error; !chatServer.Install(std::cout, &error)) {
    std::cerr << "kchat-host: " << error << "\n";
    return 2;
  }
  ScriptedWebService webService(std::cout);
  if (!wsScript.empty()) {
    std::string error;
    if (!webService.LoadFile(wsScript, &error)) {
      std::cerr << "kchat-host: the web-service script " << wsScript << " " << error << "\n";
      return 2;
    }
    webService.Register();
  }
  if (!callOutServer.empty()) {
    const Hux::CStringW server(Hux::Utf8ToUtf16(callOutServer));
    webService.ws().SetCallOutServers({{server, server}});
    std::cout << "host: call server " << callOutServer << std::endl;
  }
  if (!filesFolder.empty()) {
    webService.ServeFiles(filesFolder);
    if (wsScript.empty()) webService.Register();
    std::cout << "host: ws files " << filesFolder << std::endl;
  }
  std::unique_ptr<E2EDirectoryHost> e2eHost;
  if (!e2eDirectory.empty()) {
    e2eHost = std::make_unique<E2EDirectoryHost>(e2eDirectory);
    e2eHost->Install(webService.ws());
    if (wsScript.empty() && filesFolder.empty()) webService.Register();
    ActiveE2EDirectory() = e2eHost.get();
    std::cout << "host: e2e directory " << e2eDirectory << std::endl;
  }
  // The host's upgrade module: packages come from the web-service stand-in's files folder.
  StandInUpgradeModule upgrade(std::cout, filesFolder);
  // The scripts' parse trees are gone: their freed pages go back, so the module's start and sign-in
  // allocate from pages of their own, as a user's process does, rather than reuse the stand-ins' garbage.
  // Without a script there is nothing to give back, and the walk would only cost the start.
  if (chatServer.HasScript() || !wsScript.empty()) Hux::ReturnFreeHeapToSystem();
  kchat_host::CpuMark(std::cout, "stand-ins");
  if (!session.LoadModule(modulePath)) return 1;
  kchat_host::CpuMark(std::cout, "module");

  InstallStandInBrowser();
  // A new client instance the module asks for (its install-shortcut action) is shown, not started: a second
  // client on this data folder would only hand its switches to this one.
  Hux::HostInstallClientStarter([](const std::vector<std::string>& args) {
    std::string line = "host: start client";
    for (const std::string& a : args) line += " " + a;
    std::cout << line << std::endl;
    return 1;
  });
  // The user's idle time, which sends the messenger away: the machine's own, from systemd-logind.
  Hux::HostInstallUserIdleSource(Hux::ReadLogindIdleMilliseconds);
  // After-init goes first, ahead of anything typed.
  session.PostAfterInit();
  // Once after-init has run, the start is over: a signal quits as "quit" does.
  Hux::PostTask([&session] { g_startedSession.store(&session); });
  // Opening the main database read the whole log a store keeps beside it (every frame since the last fold):
  // once the start is done, the log is folded into the file, so the next start reads only what this run wrote.
  Hux::PostTask([&session] { session.FoldStoreLog(); });
  // Typed lines are read on the loop from the start, so each is queued in the order typed; what is already typed
  // runs right behind after-init.
  TypedInput input(STDIN_FILENO, TypedInput::Handlers{
      .waits =
          [](const std::string& line) {
            const std::vector<std::string> words = Words(line);
            return !words.empty() && (words[0] == "await" || (words[0] == "crash" && words.size() == 1));
          },
      .wait =
          [&session](const std::string& line) {
            if (FirstWord(line) == "await") {
              Await(session, line);
            } else {
              RunCrashCommand(std::cout);
            }
          },
      .run =
          [&session](const std::string& line) {
            if (!session.RunCommand(line)) session.Quit();
          },
      .last = [](const std::string& line) { return FirstWord(line) == "quit"; },
      .stopped = [] { return AwaitsStopped(); },
      // Queued behind the commands read so far, so each of them still runs.
      .end = [&session] { session.Quit(); },
  });
  // Told once the module has started: asking the system bus is no part of the start.
  Hux::PostTask([] {
    const int64_t idleMs = Hux::GetUserIdleMilliseconds();
    std::cout << "host: user idle time from systemd-logind: "
              << (idleMs < 0 ? std::string("unknown (no login session on the system bus)")
                             : std::to_string(idleMs) + " ms")
              << std::endl;
  });
  // Started after the tasks above, where the lines a reading thread posted used to land.
  input.Start();

  // While the loop runs, its lines are gathered and written by a task posted with the first of them: a drain of
  // received messages prints several lines for each. The task runs before the loop waits, so no line waits
  // for more input.
  lines->HoldLinesOfThisThread([lines] { Hux::PostTask([lines] { lines->WriteHeld(); }); });
  int code = session.Run();
  g_ending.store(true);
  g_startedSession.store(nullptr);
  lines->StopHolding();
  // Leaves the message-queue service before the session takes it down.
  webService.Unregister();
  upgrade.Unregister();
  session.Shutdown([&webService] { webService.ReleaseModuleObjects(); });
  Hux::HostInstallClientStarter(nullptr);
  Hux::HostInstallUserIdleSource(nullptr);
  ActiveE2EDirectory() = nullptr;
  std::cout << "host: exit " << code << std::endl;
  return code;
}

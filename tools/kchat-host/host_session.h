#pragma once
// The host side of one run: the platform services the module expects, the loaded module and its
// interfaces, and the lifecycle messages the host sends.

#include <functional>
#include <iosfwd>
#include <memory>

#include "kelu_data/meeting_image_data.h"
#include <string>
#include <vector>

#include "hux/mq.h"

class IQVPTAppAPI;
class SettledQuit;
class CommandUsage;
namespace Hux {
class IQVAppProvider;
class IQVIdleHandler;
class CHuxMessageQueueRegistry;
class HostStores;
class PrintingUISink;
}  // namespace Hux
namespace kelu_data {
class IKeluAccountManager;
class IKeluClientActionData;
class IKeluClientData;
}  // namespace kelu_data

class HostSession {
 public:
  explicit HostSession(std::ostream& out);
  ~HostSession();

  // Sets up the data folder and the host services; false (with a message) when that fails.
  bool SetUpServices(const std::string& dataDir);
  // Loads the module by absolute path and hands it the UI; false when it cannot be used.
  bool LoadModule(const std::string& modulePath);
  // Sends a lifecycle message to the module and answers its result.
  int SendLifecycle(const char* name, std::unique_ptr<Hux::HuxMQ_Msg> msg);
  // Runs one line typed by the user through the command table; false once the line asks to quit.
  bool RunCommand(const std::string& line);
  // The lifecycle, sign-in and meeting commands the session runs itself; false when the words do not fit.
  bool RunSessionCommand(const std::vector<std::string>& words, const std::string& line);
  // Names the commands for a line no command took: `usage` gives the names, made on the first such line.
  void SetCommandUsage(const CommandUsage& (*usage)()) { usage_ = usage; }
  // Ends the main loop once the sends in flight are acknowledged (up to 3 s); main thread, once is enough.
  void Quit();
  // The application's meeting state (0 none, 1 starting, 2 in a meeting); main thread only.
  int MeetingState() const;
  // 1 once a signed-in account can be used; main thread only.
  int SignedIn() const;
  // The auto-update state (1 while checking, downloading or verifying), -1 without one.
  int UpdateState() const;
  // 1 while the messenger's chat session is logged in; main thread only.
  int ChatLoggedIn() const;
  // Queues the after-init message; it runs first once the loop runs.
  void PostAfterInit();
  // Folds the log of the main database, which the start read whole, into its file; main thread only.
  void FoldStoreLog();
  // Runs the main loop until a quit; answers its exit code.
  int Run();
  // Before-term, TermModule and unloading; `beforeUnload` runs between the last two, for stand-ins that
  // still hold objects whose code is in the module.
  void Shutdown(const std::function<void()>& beforeUnload = nullptr);

 private:
  bool JoinMeeting(const std::string& numberText);
  void FileInfo(const std::string& path);
  void PrintSettings();
  // partner-login device|user <code>|auto
  bool PartnerLogin(const std::vector<std::string>& words);
  void UpdateCheck();

  std::ostream& out_;
  std::unique_ptr<SettledQuit> quit_;
  const CommandUsage& (*usage_)() = nullptr;
  std::unique_ptr<Hux::CHuxMessageQueueRegistry> registry_;
  std::unique_ptr<Hux::HostStores> stores_;
  std::unique_ptr<kelu_data::IKeluAccountManager> accountStore_;
  std::unique_ptr<kelu_data::IKeluClientData> clientData_;
  std::unique_ptr<kelu_data::IKeluClientActionData> clientActions_;
  std::unique_ptr<kelu_data::IKLMeetingWebImageCacheData> webImageCache_;
  std::unique_ptr<kelu_data::IKLMeetingVideoBackgroundData> videoBackgrounds_;
  std::unique_ptr<Hux::PrintingUISink> ui_;
  void* moduleHandle_ = nullptr;
  Hux::IHuxMessageQueueClient* client_ = nullptr;
  IQVPTAppAPI* api_ = nullptr;
  Hux::IQVAppProvider* provider_ = nullptr;
  Hux::IQVIdleHandler* idle_ = nullptr;
};

#pragma once
// Remembers a command that needs a newer client, starts the launcher that updates the client, and replays
// the command at the next start (the last one younger than kReplayWindowSeconds, or one named by id).
//
// The launcher is <program folder>/Corvel_launcher, started as an argument vector:
//   Corvel_launcher --actionid=<id as unsigned 32-bit> --domain=<web domain>
// Before it starts, the installer <program folder>/Bexler is copied into <special folder 6>/KeluDownload
// unless a copy is there already.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "kelu_data/client_action_data.h"

class IKeluForceUpdateHandler;

class CClientActionHelper {
 public:
  static constexpr int64_t kReplayWindowSeconds = 600;
  // Types of ClientActionRecord.
  static constexpr int kTypeIPCCommand = 1;
  static constexpr int kTypeLaunchURL = 2;
  static constexpr int kTypeCommandLine = 3;
  static constexpr int kTypeContactsMeeting = 4;
  static constexpr int kTypeJoinMeeting = 5;

  void SetDomain(const Hux::CStringW& domain) { domain_ = domain; }
  const Hux::CStringW& GetDomain() const { return domain_; }
  void SetSink(IKeluForceUpdateHandler* sink) { sink_ = sink; }
  IKeluForceUpdateHandler* GetSink() const { return sink_; }
  bool IsBusy() const { return busy_; }

  // 1 when `version` is newer than the running client; 0 for an empty text or, with `flag`, once a stored
  // action was replayed (a replayed command never starts a second relaunch).
  int IsNewerVersion(const Hux::CStringW& version, int flag) const;

  // Each stores its action and starts the launcher: 1 when the launcher started.
  int RelaunchWithIPCCommand(int code, const Hux::CStringW& text);
  int RelaunchWithLaunchURL(const Hux::CStringW& url);
  int RelaunchWithCommandLine(const Hux::CStringW& commandLine);
  int RelaunchWithContactsMeeting(const std::vector<Hux::CStringW>& contacts, const Hux::CStringW& textA,
                                  const Hux::CStringW& textB, int64_t value);
  int RelaunchWithJoinMeeting(int64_t meetingNumber, const Hux::CStringW& text);

  // At start-up: replays the last stored action when young enough, then empties the store.
  void ReplayPendingAction(IKeluForceUpdateHandler* sink);
  // For the switch "actionid": replays and removes that action, whatever its age.
  void ReplayActionById(int actionId, IKeluForceUpdateHandler* sink);
  void ReplayAction(const ClientActionRecord& record, IKeluForceUpdateHandler* sink, int flag);

  // Starts a program from its argument vector (args[0] is its path); 1 started. Tests replace it.
  using Starter = std::function<int(const std::vector<std::string>& args)>;
  void SetStarterForTesting(Starter starter) { starter_ = std::move(starter); }
  void ResetForTesting() { busy_ = false; }

 private:
  int StoreAndRelaunch(ClientActionRecord record);
  int StartLauncher(int actionId);

  Hux::CStringW domain_;
  bool busy_ = false;
  IKeluForceUpdateHandler* sink_ = nullptr;
  Starter starter_;
};

// The process-wide helper.
CClientActionHelper* GetClientActionHelper();

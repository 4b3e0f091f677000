#pragma once
// The command line of a meeting process: its switches, its text and the argument vector it is started with.
// The credential never goes on the command line: the process receives it in its environment.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "meetings/launch_result.h"

class IQVXConfInstanceMgrSink;

// The environment variable that carries the web service's credential to the meeting process.
inline constexpr char kConfCredentialEnv[] = "KCHAT_KELUCRED";

struct ConfCommandLineInputs {
  int action = 0;
  // Non-zero when a profile and a usable account give the option words.
  int hasUserOptions = 0;
  int64_t userOption = 0;
  int64_t userOption2 = 0;
  // The host's own "data" switch; empty leaves it out.
  Hux::CStringW data;
  int hasMessenger = 0;
  Hux::CStringW credential;
};

class ConfCommandLine {
 public:
  // "start", "join", ... ; "unknown" for action 9 and anything outside 1 to 12.
  static const char16_t* ActionName(int action);
  // The program "Corvel.exe" in `folder` (no trailing separator).
  static ConfCommandLine Make(const Hux::CStringW& folder, const ConfCommandLineInputs& inputs);
  // The inputs as the application gives them now.
  static ConfCommandLineInputs Gather(int action, IQVXConfInstanceMgrSink* sink);

  const Hux::CStringW& GetExecutablePath() const { return executablePath_; }
  // The path, two spaces, then the switches, unquoted: "<path>  --action=start --runaskvideo=TRUE  --haskeluim=1".
  Hux::CStringW GetText() const;
  // One element per switch after the path, each value exactly as in the text.
  std::vector<std::string> GetArgv() const;
  // "KCHAT_KELUCRED=<credential>" when there is a credential.
  std::vector<std::string> GetEnvironment() const;
  const Hux::CStringW& GetCredential() const { return credential_; }

 private:
  Hux::CStringW executablePath_;
  std::vector<std::pair<Hux::CStringW, Hux::CStringW>> switches_;
  Hux::CStringW credential_;
};

// Builds the command line for `action` from the application's state, starts the process from `folder` (empty: the
// host program's folder) and, once it started, lets the meeting manager release its call-out client. 1 started, 0 not.
int BuildConfCommandLine(int action, IQVXConfInstanceMgrSink* sink, const Hux::CStringW& folder, int& elevate,
                         LaunchResult& result);

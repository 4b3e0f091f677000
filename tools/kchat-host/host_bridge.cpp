#include "tools/kchat-host/host_bridge.h"

#include <ostream>
#include <string>
#include <vector>

#include "hux/addin_socket.h"
#include "hux/command_line.h"
#include "hux/string_convert.h"

bool ForwardToRunningHost(std::ostream& out, const std::vector<const char*>& moduleArgs) {
  const std::string path = Hux::AddinSocketPath(Hux::Utf16ToUtf8(kHostBridgeName));
  if (path.empty()) return false;
  const Hux::CommandLine given(static_cast<int>(moduleArgs.size()), moduleArgs.data());
  const std::string action = given.GetSwitchValueASCII("action").str();
  // A start's join names the meeting with --cno; the running client's hand-over reads the number as conf.no
  // (and --cno only with a --config file), so the number goes over under that name too.
  std::vector<const char*> args = moduleArgs;
  const std::string number = "--conf.no=" + given.GetSwitchValueASCII("cno").str();
  if (action == "join" && given.HasSwitch("cno") && !given.HasSwitch("conf.no")) args.push_back(number.c_str());
  Hux::CommandLine cmd(static_cast<int>(args.size()), args.data());
  const uint32_t code = action == "join" ? 1 : action == "start" ? 2 : action == "schedule" ? 4 : 3;
  // Quoted so that the receiver splits it back into the same switches.
  const std::string text = Hux::Utf16ToUtf8(cmd.GetCommandLineString().view());
  if (!Hux::SendAddinFrame(path, code, text)) return false;
  out << "host: forwarded " << code << " " << text << std::endl;
  return true;
}

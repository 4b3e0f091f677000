// Command-line actions with a room device's configuration file: the input's first line is the command line,
// the rest the file. Nothing may crash, hang or start a program.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/client_action_helper.h"
#include "app/pt_app_vaz.h"
#include "hux/string_convert.h"
#include "platform/testing/scoped_data_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hux_test::ScopedDataDir dir;
  static const std::string ini = dir.File("room.ini");
  static std::unique_ptr<CQVPTAppVaz> app = [] {
    GetClientActionHelper()->SetStarterForTesting([](const std::vector<std::string>&) { return 0; });
    return std::make_unique<CQVPTAppVaz>();
  }();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view line = input.substr(0, newline);
  { std::ofstream(ini, std::ios::binary | std::ios::trunc) << (newline == std::string_view::npos ? "" : input.substr(newline + 1)); }
  const std::string command = std::string(line) + " --config=\"" + ini + "\"";
  app->RunCommandLineActions(Hux::FromUtf8(command));
  int started = 0;
  app->RunStoredLaunchAction(started);
  return 0;
}

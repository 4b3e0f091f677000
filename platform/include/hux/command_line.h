#pragma once
// A parsed command line: program, switches (--name=value or -name=value; names compared without
// letter case, values exact; "--" ends the switches) and the remaining arguments.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

class HUX_API CommandLine {
 public:
  enum NoProgram { NO_PROGRAM };

  explicit CommandLine(NoProgram = NO_PROGRAM);
  CommandLine(int argc, const char* const* argv);

  // The process's command line; null until the host sets it with Init.
  static CommandLine* ForCurrentProcess();
  // argv[0] is the program; texts are UTF-8.
  static void Init(int argc, const char* const* argv);
  static void Reset();

  void InitFromArgv(int argc, const char* const* argv);
  // Replaces everything with the split text. Splitting follows the Windows rule: blanks outside double
  // quotes separate; 2n backslashes before a quote give n and the quote delimits, 2n+1 give n and a
  // literal quote; "" inside quotes is a literal quote. The first token is the program (taken up to the
  // closing quote or blank, without escapes) unless it begins with '-', then there is no program.
  void ParseFromString(const char16_t* text);
  // The whole text, U+0000 included.
  void ParseFromString(const CStringW& text) { ParseView(text.view()); }

  bool HasSwitch(const char* name) const;
  // The value when it is pure ASCII, else empty; empty for a switch without value or an absent one.
  CStringA GetSwitchValueASCII(const char* name) const;
  CStringW GetSwitchValueNative(const char* name) const;
  // Arguments that are not switches, in order.
  std::vector<CStringW> GetArgs() const;
  CStringW GetProgram() const { return CStringW(program_); }
  // Lower-case UTF-8 names and their values, in first-seen order.
  const std::vector<std::pair<std::string, std::u16string>>& GetSwitches() const { return switches_; }
  // Program, switches, then arguments, each quoted so that ParseFromString gives them back.
  CStringW GetCommandLineString() const;

 private:
  void ParseView(std::u16string_view text);
  void Clear();
  void AddToken(const std::u16string& token, bool& switches_ended);
  const std::u16string* FindSwitch(const char* name) const;

  std::u16string program_;
  // Lower-case names in first-seen order; a repeated switch keeps its place and takes the last value.
  std::vector<std::pair<std::string, std::u16string>> switches_;
  std::vector<std::u16string> args_;
};

}  // namespace Hux

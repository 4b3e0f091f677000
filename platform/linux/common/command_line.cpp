/*
 * Splits a command line into a program, switches and plain arguments, and builds a text that
 * parses back to the same parts. An argv array and a single string both end in AddToken, which
 * alone decides what is a switch; the string path first cuts tokens by the Windows quoting rule.
 * Switch names are kept in lower-case UTF-8 and looked up the same way, while values and arguments
 * stay UTF-16 as given.
 */
#include "hux/command_line.h"

#include <algorithm>

#include "hux/string_convert.h"

namespace Hux {
namespace {

// Holds the process-wide line, empty until Init and after Reset. Either call destroys the object
// that ForCurrentProcess handed out before, so that pointer must not be kept across them.
std::unique_ptr<CommandLine>& CurrentProcessLine() {
  static std::unique_ptr<CommandLine> line;
  return line;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::string LowerAsciiName(std::u16string_view name) {
  std::u16string lower(name);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return Utf16ToUtf8(lower);
}

std::string LowerAsciiName(const char* name) {
  std::string out = name ? name : "";
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One token under the Windows rule, from position i; advances i past it.
std::u16string NextToken(std::u16string_view text, size_t& i) {
  std::u16string token;
  bool quoted = false;
  while (i < text.size()) {
    char16_t c = text[i];
    if (!quoted && IsBlank(c)) break;
    if (c == u'\\') {
      // Backslashes are special only before a quote. Three and a quote give one backslash and a
      // literal quote; two and a quote give one backslash, and the quote is left for the next
      // pass, where it opens or closes quoting.
      size_t n = 0;
      while (i < text.size() && text[i] == u'\\') ++n, ++i;
      if (i < text.size() && text[i] == u'"') {
        token.append(n / 2, u'\\');
        if (n % 2 == 1) {
          token += u'"';
          ++i;
        }
      } else {
        token.append(n, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      // A doubled quote inside quotes is one literal quote, and quoting goes on.
      if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
        token += u'"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    token += c;
    ++i;
  }
  return token;
}

// The program token: up to the closing quote ("" inside the quotes is one quote), or up to a blank;
// backslashes are plain.
std::u16string ProgramToken(std::u16string_view text, size_t& i) {
  std::u16string token;
  if (i < text.size() && text[i] == u'"') {
    for (++i; i < text.size(); ++i) {
      if (text[i] != u'"') {
        token += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == u'"') {
        token += u'"';
        ++i;
      } else {
        ++i;
        break;
      }
    }
  }
  while (i < text.size() && !IsBlank(text[i])) token += text[i++];
  return token;
}

// The inverse of NextToken: a"b becomes "a\"b". Empty text is quoted too, as it would otherwise
// vanish between blanks.
std::u16string Quote(const std::u16string& arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) return arg;
  std::u16string out = u"\"";
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] == u'\\') {
      size_t start = i;
      while (i < arg.size() && arg[i] == u'\\') ++i;
      size_t n = i - start;
      // Backslashes before a quote or before the closing quote are doubled.
      out.append((i == arg.size() || arg[i] == u'"') ? n * 2 : n, u'\\');
      // The run reached the end, so there is no character left to copy.
      if (i == arg.size()) break;
    }
    if (arg[i] == u'"') out += u'\\';
    out += arg[i];
  }
  out += u'"';
  return out;
}

// The program token has no backslash escapes: quoted when it holds a blank or a quote or starts with '-'
// (else it reads as a switch), each quote inside doubled.
std::u16string QuoteProgram(const std::u16string& program) {
  if (!program.empty() && program.find_first_of(u" \t\"") == std::u16string::npos && program[0] != u'-') {
    return program;
  }
  std::u16string out = u"\"";
  for (char16_t c : program) {
    if (c == u'"') out += u'"';
    out += c;
  }
  return out + u"\"";
}

}  // namespace

CommandLine::CommandLine(NoProgram) {}

CommandLine::CommandLine(int argc, const char* const* argv) { InitFromArgv(argc, argv); }

CommandLine* CommandLine::ForCurrentProcess() { return CurrentProcessLine().get(); }

void CommandLine::Init(int argc, const char* const* argv) {
  CurrentProcessLine() = std::make_unique<CommandLine>(argc, argv);
}

void CommandLine::Reset() { CurrentProcessLine().reset(); }

void CommandLine::Clear() {
  program_.clear();
  switches_.clear();
  args_.clear();
}

void CommandLine::InitFromArgv(int argc, const char* const* argv) {
  Clear();
  if (argc <= 0 || !argv) return;
  // The first entry is the program even if it starts with '-', unlike in ParseView.
  if (argv[0]) program_ = Utf8ToUtf16(argv[0]);
  bool switches_ended = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i]) AddToken(Utf8ToUtf16(argv[i]), switches_ended);
  }
}

void CommandLine::ParseFromString(const char16_t* text) {
  ParseView(text ? std::u16string_view(text) : std::u16string_view());
}

void CommandLine::ParseView(std::u16string_view view) {
  Clear();
  size_t i = 0;
  while (i < view.size() && IsBlank(view[i])) ++i;
  // Text that starts with '-' has no program; its first token is already a switch or an argument.
  if (i < view.size() && view[i] != u'-') program_ = ProgramToken(view, i);
  bool switches_ended = false;
  for (;;) {
    while (i < view.size() && IsBlank(view[i])) ++i;
    // Tested before NextToken, so an empty token can only come from written quotes and is kept as
    // an empty argument.
    if (i >= view.size()) break;
    AddToken(NextToken(view, i), switches_ended);
  }
}

void CommandLine::AddToken(const std::u16string& token, bool& switches_ended) {
  // The first "--" is dropped and makes everything after it an argument, later "--" tokens
  // included.
  if (!switches_ended && token == u"--") {
    switches_ended = true;
    return;
  }
  size_t prefix = token.rfind(u"--", 0) == 0 ? 2 : (token.rfind(u"-", 0) == 0 ? 1 : 0);
  // The first '=' splits name from value: --Port=80 gives port and 80, --a=b=c gives a and b=c,
  // and -v gives v with an empty value.
  size_t equals = token.find(u'=');
  size_t name_end = equals == std::u16string::npos ? token.size() : equals;
  // "-", "--=x" and the like name no switch: they are arguments.
  if (switches_ended || prefix == 0 || name_end <= prefix) {
    args_.push_back(token);
    return;
  }
  std::string name = LowerAsciiName(std::u16string_view(token).substr(prefix, name_end - prefix));
  std::u16string value = equals == std::u16string::npos ? std::u16string() : token.substr(equals + 1);
  // A repeated switch takes the last value but keeps its first place in the order.
  for (auto& entry : switches_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  switches_.emplace_back(std::move(name), std::move(value));
}

const std::u16string* CommandLine::FindSwitch(const char* name) const {
  std::string key = LowerAsciiName(name);
  for (const auto& entry : switches_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

bool CommandLine::HasSwitch(const char* name) const { return FindSwitch(name) != nullptr; }

// One character outside ASCII makes the whole result empty rather than cut short. An absent switch
// and one without a value also give empty text; HasSwitch tells them apart.
CStringA CommandLine::GetSwitchValueASCII(const char* name) const {
  const std::u16string* value = FindSwitch(name);
  if (!value) return CStringA();
  std::string out;
  out.reserve(value->size());
  for (char16_t c : *value) {
    if (c >= 0x80) return CStringA();
    out += static_cast<char>(c);
  }
  return CStringA(std::move(out));
}

CStringW CommandLine::GetSwitchValueNative(const char* name) const {
  const std::u16string* value = FindSwitch(name);
  return value ? CStringW(*value) : CStringW();
}

std::vector<CStringW> CommandLine::GetArgs() const {
  std::vector<CStringW> out;
  out.reserve(args_.size());
  for (const auto& a : args_) out.emplace_back(a);
  return out;
}

// Switches are written before the arguments whatever their first order: app x -v=1 comes back as
// app --v=1 x.
CStringW CommandLine::GetCommandLineString() const {
  std::u16string out = program_.empty() ? std::u16string() : QuoteProgram(program_);
  auto append = [&out](const std::u16string& piece) {
    if (!out.empty()) out += u' ';
    out += piece;
  };
  for (const auto& [name, value] : switches_) {
    // The name is quoted after the dashes, so the token still starts with '-' and is no program.
    std::u16string piece = u"--";
    piece += Quote(Utf8ToUtf16(name));
    if (!value.empty()) {
      piece += u'=';
      piece += Quote(value);
    }
    append(piece);
  }
  bool needs_end = false;
  // Quotes are gone before AddToken looks at a token, so quoting cannot keep an argument such as
  // -x from being read as a switch. Only a "--" ahead of the arguments does, and without a program
  // or switches it also shows that no program is there.
  for (const auto& a : args_) needs_end = needs_end || a.rfind(u"-", 0) == 0;
  if (needs_end) append(u"--");
  // Without a program, a leading argument would be read back as the program: hold its place empty.
  if (program_.empty() && switches_.empty() && !needs_end && !args_.empty()) out = u"\"\"";
  for (const auto& a : args_) append(Quote(a));
  return CStringW(std::move(out));
}

}  // namespace Hux

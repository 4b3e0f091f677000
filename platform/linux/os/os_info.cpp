/*
 * Gathers text and numbers about the machine from system calls, environment variables and small
 * text files under /etc, /usr/lib and /proc. Files go through one bounded reader, and the
 * os-release text then passes through a key=value parser that strips quotes. A source that fails
 * leaves its part out or gives way to the next one, rather than raising an error.
 */
#include "hux/os_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hux/string_convert.h"

namespace Hux {

namespace {

constexpr size_t kMaxOsReleaseBytes = 64 * 1024;

std::string Unquote(std::string_view v) {
  // Quotes go only as a matching pair, so a lone quote stays in the value.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // The backslash is dropped and the character after it kept; a backslash at the very end stays.
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    // Control characters never reach a name.
    if (static_cast<unsigned char>(v[i]) >= 0x20) out += v[i];
  }
  return out;
}

// Read in small steps up to the limit: the file is a few hundred bytes, and a buffer of the limit's size
// would be cleared and faulted in whole first.
std::string ReadSmallFile(const char* path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  char chunk[1024];
  while (text.size() < limit) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - text.size())));
    if (in.gcount() <= 0) break;
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  return text;
}

}  // namespace

// PRETTY_NAME wins; otherwise NAME=Foo with VERSION=2 gives "Foo 2", NAME alone gives "Foo", and
// VERSION alone gives an empty string. A key that occurs twice takes its last value.
std::string OsReleaseName(std::string_view text) {
  if (text.size() > kMaxOsReleaseBytes) text = text.substr(0, kMaxOsReleaseBytes);
  std::string pretty, name, version;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string value = Unquote(line.substr(eq + 1));
    if (key == "PRETTY_NAME") pretty = value;
    else if (key == "NAME") name = value;
    else if (key == "VERSION") version = value;
  }
  if (!pretty.empty()) return pretty;
  if (!name.empty() && !version.empty()) return name + " " + version;
  return name;
}

CStringW GetOsName() {
  std::string release = ReadSmallFile("/etc/os-release", kMaxOsReleaseBytes);
  if (release.empty()) release = ReadSmallFile("/usr/lib/os-release", kMaxOsReleaseBytes);
  std::string out = "Linux";
  std::string distro = OsReleaseName(release);
  if (!distro.empty()) out += " " + distro;
  struct utsname u;
  if (::uname(&u) == 0) out += std::string(" ") + u.release;
  return FromUtf8(out);
}

CStringW GetHostNameText() {
  char name[256] = {};
  // One byte is held back so that a name cut to fit still ends in a zero.
  if (::gethostname(name, sizeof(name) - 1) != 0) return {};
  return FromUtf8(std::string_view(name));
}

CStringW GetUserIdentityText() { return FromUtf8("uid-" + std::to_string(::getuid())); }

// Brand and frequency are filled only while still empty or zero, so the first usable entry wins
// and values the caller left in them stay.
bool ReadMachineFacts(MachineFacts* out) {
  if (!out) return false;
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  out->cores = cores > 0 ? static_cast<int>(cores) : 0;
  std::istringstream cpu(ReadSmallFile("/proc/cpuinfo", 1 << 20));
  std::string line;
  while (std::getline(cpu, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    // Skips the colon and the space after it; min keeps substr in range when the line ends at the
    // colon.
    std::string value = line.substr(std::min(line.size(), colon + 2));
    if (key == "model name" && out->cpuBrand.empty()) out->cpuBrand = value.substr(0, 255);
    if (key == "cpu MHz" && out->frequencyGhz == 0) out->frequencyGhz = std::strtof(value.c_str(), nullptr) / 1000.0f;
  }
  std::istringstream mem(ReadSmallFile("/proc/meminfo", 1 << 16));
  while (std::getline(mem, line)) {
    if (line.rfind("MemTotal:", 0) == 0) {
      // The figure follows the nine characters of the label and is in kB: 16384000 becomes 16000.
      out->memoryMb = static_cast<int>(std::strtoll(line.c_str() + 9, nullptr, 10) / 1024);
      break;
    }
  }
  return out->cores > 0 || out->memoryMb > 0 || !out->cpuBrand.empty();
}

CStringW GetAutostartDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path counts; a relative or unset one falls through to HOME.
  if (config && *config == '/') return FromUtf8(std::string(config) + "/autostart");
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return FromUtf8(std::string(home) + "/.config/autostart");
  return {};
}

}  // namespace Hux

/*
 * Turns the client's start at login on and off by writing or deleting a desktop entry in the
 * user's autostart folder. The folder comes from the environment and the program path from the
 * running process, and both must be known before anything is written. Setting goes through a
 * temporary file and a rename. The check also looks at the system-wide entry, which removal leaves
 * alone, so it can still answer 1 after a successful removal.
 */
#include "meetings/autostart_entry.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "hux/file.h"
#include "hux/log.h"

namespace {

constexpr char kEntryName[] = "kchat.desktop";
constexpr char kSystemEntry[] = "/etc/xdg/autostart/kchat.desktop";

std::string UserFolder() {
  const char* config = getenv("XDG_CONFIG_HOME");
  // A relative value is ignored and HOME is tried next; an entry path must not depend on the
  // working directory.
  if (config && config[0] == '/') return std::string(config) + "/autostart";
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/autostart";
  return std::string();
}

std::string RunningProgram() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminator, so the string is built from the returned length.
  return std::string(path, static_cast<size_t>(n));
}

// Exec takes a quoted argument; inside quotes '"', '`', '$' and '\' are escaped with a backslash, and a
// literal '%' is doubled (field codes).
std::string QuoteExecArgument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // Adds the first of two percent signs; the line below adds the second, so 50% becomes 50%%.
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Hux::CStringW UserAutoStartPath() {
  std::string folder = UserFolder();
  if (folder.empty()) return Hux::CStringW();
  return Hux::CFileName::FromNative(folder + "/" + kEntryName);
}

int IsAutoStartSet() {
  Hux::CStringW user = UserAutoStartPath();
  if (!user.IsEmpty() && Hux::CFileName::Exists(user)) return 1;
  return ::access(kSystemEntry, F_OK) == 0 ? 1 : 0;
}

int SetAutoStart() {
  std::string folder = UserFolder();
  std::string program = RunningProgram();
  if (folder.empty() || program.empty()) return 0;
  // A line break in the path would end the Exec key and start another.
  if (program.find_first_of("\r\n") != std::string::npos) return 0;
  if (!Hux::CFileName::CreateDirectories(Hux::CFileName::FromNative(folder))) return 0;
  std::string path = folder + "/" + kEntryName;
  // Written beside the target, so the rename stays in one folder and replaces an older entry in
  // one step.
  std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) {
    Hux::LogError("meetings", "autostart entry cannot be written (errno %d)", errno);
    return 0;
  }
  std::string text = "[Desktop Entry]\nType=Application\nName=kChat\nExec=" + QuoteExecArgument(program) +
                     "\nX-GNOME-Autostart-enabled=true\n";
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the condition so the file is closed even after a short write; it also
  // reports errors from flushing buffered data.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return 0;
  }
  return 1;
}

int RemoveAutoStart() {
  Hux::CStringW path = UserAutoStartPath();
  if (path.IsEmpty()) return 0;
  std::string native = Hux::CFileName::ToNative(path);
  // An entry that was already missing counts as removed.
  return ::unlink(native.c_str()) == 0 || errno == ENOENT ? 1 : 0;
}

#include "hux/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "hux/file.h"
#include "hux/log.h"

namespace Hux {
namespace {

std::mutex g_mutex;
std::string g_explicit;  // set by the host; empty: the environment decides

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvText("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return {};
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string ChooseDataDirectory() {
  if (!g_explicit.empty()) return g_explicit;
  std::string dir = EnvText("KCHAT_HOME");
  if (dir.empty()) {
    std::string xdg = EnvText("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (!xdg.empty() && xdg[0] == '/') {
      dir = xdg + "/kchat";
    } else {
      std::string home = HomeFolder();
      if (home.empty()) return {};
      dir = home + "/.local/share/kchat";
    }
  }
  return Absolute(dir);
}

}  // namespace

bool CreatePrivateDirectories(const std::string& utf8Path) {
  if (utf8Path.empty()) return false;
  struct stat st {};
  // Asked for at every use of the data folder: a folder that is there costs one look, not a step per part.
  if (stat(utf8Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  std::filesystem::path p(utf8Path);
  std::filesystem::path built;
  for (const auto& part : p) {
    built /= part;
    if (part.empty() || part == "/") continue;
    if (mkdir(built.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) return false;
  }
  return stat(utf8Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SetDataDirectory(const CStringW& path) {
  std::string native = CFileName::ToNative(path);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_explicit = native.empty() ? std::string() : Absolute(native);
}

std::string GetDataDirectoryUtf8() {
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    dir = ChooseDataDirectory();
  }
  if (!dir.empty()) CreatePrivateDirectories(dir);
  return dir;
}

CStringW GetDataDirectory() { return CFileName::FromNative(GetDataDirectoryUtf8()); }

namespace {

// Longest runtime folder kept, so that a socket name of kMaxSocketNameBytes still fits sun_path (108 bytes).
constexpr size_t kMaxRuntimeDirBytes = 107 - 1 - kMaxSocketNameBytes;

// The folder at `path` (its parent must exist) as a private folder of ours: made 0700 when missing, its mode
// repaired when it is ours; refused when it is a link, not a folder or someone else's.
bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
    LogError("ipc", "cannot make the runtime folder %s: errno %d", path, errno);
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    LogError("ipc", "the runtime folder %s is not a folder; refused", path);
    return false;
  }
  if (st.st_uid != geteuid()) {
    LogError("ipc", "the runtime folder %s belongs to uid %u; refused", path, static_cast<unsigned>(st.st_uid));
    return false;
  }
  if ((st.st_mode & 07777) != kPrivateDirMode) {
    if (chmod(path.c_str(), kPrivateDirMode) != 0) {
      LogError("ipc", "cannot make the runtime folder %s private: errno %d", path, errno);
      return false;
    }
    LogWarning("ipc", "the runtime folder %s was open to others; made private", path);
  }
  return true;
}

std::string TempRuntimeFolder() {
  std::string tmp = EnvText("TMPDIR");
  std::string leaf = "/kchat-" + std::to_string(geteuid());
  if (tmp.empty() || tmp[0] != '/' || tmp.size() + leaf.size() > kMaxRuntimeDirBytes) tmp = "/tmp";
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  return tmp + leaf;
}

}  // namespace

std::string GetRuntimeDirectoryUtf8() {
  std::string runtime = EnvText("XDG_RUNTIME_DIR");
  std::string dir;
  if (!runtime.empty() && runtime[0] == '/') dir = Absolute(runtime + "/kchat");
  // The data folder is never used: its length is the user's choice and socket paths must stay short.
  if (dir.empty() || dir.size() > kMaxRuntimeDirBytes) dir = TempRuntimeFolder();
  if (!MakePrivateFolder(dir)) return {};
  return dir;
}

CStringW GetRuntimeDirectory() { return CFileName::FromNative(GetRuntimeDirectoryUtf8()); }

}  // namespace Hux

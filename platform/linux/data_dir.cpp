/*
 * Works out which folder holds the user's data and which holds run-time files such as sockets, and
 * creates them on request. A path set by the host wins; without one the environment is consulted,
 * then the home folder, and the choice is made afresh at each call. The run-time folder falls back
 * to a subfolder of the data folder. An empty string tells the caller that no folder could be
 * determined.
 */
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

// Normalizing is done on the text alone: "/a/b/../c/" becomes "/a/c/", and the loop then cuts it
// to "/a/c". A lone "/" is kept.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return {};
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The caller must hold g_mutex, since g_explicit is read here.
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

// An existing entry is accepted at every step, and mkdir reports EEXIST for a plain file too, so
// the closing stat decides whether the path is a directory.
bool CreatePrivateDirectories(const std::string& utf8Path) {
  if (utf8Path.empty()) return false;
  std::filesystem::path p(utf8Path);
  std::filesystem::path built;
  for (const auto& part : p) {
    built /= part;
    if (part.empty() || part == "/") continue;
    if (mkdir(built.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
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
    // The lock covers only the choice; the folders are created after it is released.
    std::lock_guard<std::mutex> lock(g_mutex);
    dir = ChooseDataDirectory();
  }
  if (!dir.empty()) CreatePrivateDirectories(dir);
  return dir;
}

CStringW GetDataDirectory() { return CFileName::FromNative(GetDataDirectoryUtf8()); }

std::string GetRuntimeDirectoryUtf8() {
  std::string runtime = EnvText("XDG_RUNTIME_DIR");
  std::string dir;
  if (!runtime.empty() && runtime[0] == '/') {
    dir = Absolute(runtime + "/kchat");
  } else {
    std::string data = GetDataDirectoryUtf8();
    if (data.empty()) return {};
    dir = data + "/run";
  }
  if (!CreatePrivateDirectories(dir)) return {};
  return dir;
}

CStringW GetRuntimeDirectory() { return CFileName::FromNative(GetRuntimeDirectoryUtf8()); }

}  // namespace Hux

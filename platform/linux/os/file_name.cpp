/*
 * Builds and checks paths, finds the program's, data and desktop folders, and answers questions
 * about free space and containment. Paths are UTF-16 for callers, pass through ToNative() to UTF-8
 * before a system call and come back through FromNative(). Failures show as an empty string, false
 * or -1, not as an error code. The folder lookups rest on the data directory functions, the
 * environment and the running module's location.
 */
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hux/data_dir.h"
#include "hux/file.h"
#include "hux/string_convert.h"

namespace Hux {
namespace {

// Kept free on top of the size asked for: 10 MiB, or 10485760 bytes.
constexpr uint64_t kDiskSpaceMargin = 10ull * 1024 * 1024;

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
std::string FolderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

// The desktop folder as the XDG user-dirs file names it, else ~/Desktop.
std::string DesktopFolder() {
  const char* env = std::getenv("XDG_DESKTOP_DIR");
  if (env && env[0] == '/') return env;
  const char* home = std::getenv("HOME");
  std::string homeDir = home ? home : "";
  if (homeDir.empty()) return {};
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  std::string dirsFile = (cfg && cfg[0] == '/') ? std::string(cfg) : homeDir + "/.config";
  dirsFile += "/user-dirs.dirs";
  std::ifstream in(dirsFile);
  std::string line;
  while (in && std::getline(in, line)) {
    static const std::string kKey = "XDG_DESKTOP_DIR=";
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    std::string v = line.substr(kKey.size());
    // A line XDG_DESKTOP_DIR="$HOME/Desk" loses its quotes and then has $HOME replaced, so home
    // "/home/u" gives "/home/u/Desk". A value that is still not absolute is passed over.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.compare(0, 5, "$HOME") == 0) v = homeDir + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return homeDir + "/Desktop";
}

}  // namespace

std::string CFileName::ToNative(const CStringW& path) { return Utf16ToUtf8(path.view()); }

CStringW CFileName::FromNative(std::string_view utf8) { return CStringW(Utf8ToUtf16(utf8)); }

CFileName& CFileName::Append(const CStringW& component) {
  path_ = Join(path_, component);
  return *this;
}

// Puts exactly one separator between the parts: "a/" and "/b" give "a/b". A leading separator does
// not make b replace a.
CStringW CFileName::Join(const CStringW& a, const CStringW& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  bool aEnds = a.GetAt(a.GetLength() - 1) == kPathSep;
  bool bStarts = b.GetAt(0) == kPathSep;
  if (aEnds && bStarts) return a + b.Mid(1);
  if (aEnds || bStarts) return a + b;
  return a + kPathSep + b;
}

// Accepts text only as a single path part, so it cannot climb out of or go below the folder it is
// joined to. Backslashes are refused too, though Linux allows them in names.
bool CFileName::SafeComponent(const CStringW& text) {
  if (text.IsEmpty() || text == u"." || text == u"..") return false;
  for (char16_t c : text.str()) {
    if (c == u'/' || c == u'\\' || c == 0) return false;
  }
  // The limit is in UTF-8 bytes, not characters: "é" counts as two.
  return ToNative(text).size() <= kMaxComponentBytes;
}

bool CFileName::Exists(const CStringW& path) {
  struct stat st {};
  // lstat does not follow links, so a link with a missing target exists here, while IsDirectory()
  // and GetFileSize() look at the target.
  return !path.IsEmpty() && lstat(ToNative(path).c_str(), &st) == 0;
}

bool CFileName::IsDirectory(const CStringW& path) {
  struct stat st {};
  return !path.IsEmpty() && stat(ToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t CFileName::GetFileSize(const CStringW& path) {
  struct stat st {};
  if (path.IsEmpty() || stat(ToNative(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool CFileName::CreateDirectories(const CStringW& path) { return CreatePrivateDirectories(ToNative(path)); }

// Null gives the folder of the running executable; an address gives the folder of the library or
// program that contains it.
CStringW CFileName::GetModuleFilePath(const void* moduleAddress) {
  std::string file;
  if (moduleAddress) {
    Dl_info info{};
    if (dladdr(moduleAddress, &info) && info.dli_fname) {
      char resolved[PATH_MAX];
      // The loader's name may be relative or a link, so it is resolved first; if that fails, it is
      // used as it stands.
      file = realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
    }
  } else {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    // readlink() adds no terminator, so the length has to come from n.
    if (n > 0) file.assign(buf, static_cast<size_t>(n));
  }
  return FromNative(FolderOf(file));
}

CStringW CFileName::GetSpecialDirectory(int kind, int create) {
  std::string dir;
  switch (kind) {
    case kSharedFolder:
    case kUserFolder:
    case kDataFolder: {
      // This call creates the data folder itself even when create is 0; create decides only about
      // the subfolder or the desktop folder.
      std::string data = GetDataDirectoryUtf8();
      if (data.empty()) return {};
      dir = kind == kSharedFolder ? data + "/shared" : kind == kUserFolder ? data + "/user" : data;
      break;
    }
    case kDesktopFolder:
      dir = DesktopFolder();
      break;
    default:
      return {};
  }
  if (dir.empty()) return {};
  if (create && !CreatePrivateDirectories(dir)) return {};
  return FromNative(dir);
}

CStringW CFileName::GetAppPubCertPath() { return Join(GetModuleFilePath(nullptr), u"certs"); }

namespace {
// A negative value means that the real file system is asked.
std::atomic<int64_t> g_freeSpaceForTesting{-1};
}  // namespace

void CFileName::SetFreeSpaceForTesting(int64_t bytes) { g_freeSpaceForTesting = bytes; }

bool CFileName::HasEnoughDiskSpace(const CStringW& path, uint64_t size) {
  // Without this, size plus the margin could wrap round to a small number and pass.
  if (size > UINT64_MAX - kDiskSpaceMargin) return false;
  if (const int64_t fixed = g_freeSpaceForTesting; fixed >= 0) {
    return static_cast<uint64_t>(fixed) >= size + kDiskSpaceMargin;
  }
  std::filesystem::path p(ToNative(path));
  std::error_code ec;
  // The target may not exist yet, so the nearest existing folder above it is measured: for
  // "/d/a/b" with only "/d" present, that is "/d". The root is its own parent, which ends the
  // climb.
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  struct statvfs vfs {};
  if (p.empty() || statvfs(p.c_str(), &vfs) != 0) return false;
  // f_bavail counts the blocks open to ordinary users, leaving out those reserved for root, in
  // units of f_frsize.
  uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return free >= size + kDiskSpaceMargin;
}

// True only when path lies strictly below folder; equal paths give false. Links in the existing
// part are resolved first, and a path that cannot be resolved gives false.
bool IsPathInside(const CStringW& path, const CStringW& folder) {
  if (path.IsEmpty() || folder.IsEmpty()) return false;
  std::error_code ec;
  auto resolve = [&ec](const CStringW& p) {
    std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(CFileName::ToNative(p)), ec);
    if (ec) return std::filesystem::path();
    auto canon = std::filesystem::weakly_canonical(abs, ec);
    return ec ? std::filesystem::path() : canon.lexically_normal();
  };
  std::filesystem::path p = resolve(path);
  std::filesystem::path f = resolve(folder);
  if (p.empty() || f.empty()) return false;
  auto pi = p.begin();
  size_t matched = 0;
  // Compared part by part, so "/a/bc" is not inside "/a/b" as it would be with a text prefix.
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
    ++matched;
  }
  for (; pi != p.end(); ++pi) {
    // A real part must be left over beyond the folder; an empty one is just a trailing separator
    // and does not count.
    if (!pi->empty()) return matched > 0;
  }
  return false;
}

}  // namespace Hux

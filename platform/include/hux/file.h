#pragma once
// Files and folders. Paths are wide texts, turned into UTF-8 at each system call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

// Separator wherever path parts are joined.
inline constexpr char16_t kPathSep = u'/';

// Longest file-name component accepted from outside, in UTF-8 bytes (the file system's limit).
inline constexpr size_t kMaxComponentBytes = 255;

class HUX_API CFileName {
 public:
  // Special folders by kind.
  static constexpr int kSharedFolder = 0;   // <data>/shared
  static constexpr int kUserFolder = 5;     // <data>/user
  static constexpr int kDataFolder = 6;     // <data>; logs sit in <data>/logs
  static constexpr int kDesktopFolder = 9;  // the XDG desktop folder

  CFileName() = default;
  explicit CFileName(const CStringW& path) : path_(path) {}

  const CStringW& GetPath() const { return path_; }
  // Adds one component after a separator.
  CFileName& Append(const CStringW& component);
  bool Exists() const { return Exists(path_); }

  // Folder of the program (null handle) or of the shared object holding `moduleAddress`;
  // no trailing separator.
  static CStringW GetModuleFilePath(const void* moduleAddress);
  // The folder of a special kind, without a trailing separator; with `create` nonzero it is
  // created when missing. Empty for an unknown kind.
  static CStringW GetSpecialDirectory(int kind, int create);
  // Folder of the bundled certificates: <program folder>/certs.
  static CStringW GetAppPubCertPath();
  // True when the file system holding `path` (or its nearest existing parent) has room for
  // `size` bytes plus a margin of 10 MiB.
  static bool HasEnoughDiskSpace(const CStringW& path, uint64_t size);
  // Tests: every file system then has `bytes` free (-1 asks the system again).
  static void SetFreeSpaceForTesting(int64_t bytes);

  // True when `text` may be used as one file-name component: not empty, not "." or "..", no
  // '/', '\\' or NUL, at most kMaxComponentBytes in UTF-8.
  static bool SafeComponent(const CStringW& text);

  // a + '/' + b, without doubling a separator at the seam; either side may be empty.
  static CStringW Join(const CStringW& a, const CStringW& b);
  static bool Exists(const CStringW& path);  // anything, symlinks not followed
  static bool IsDirectory(const CStringW& path);
  // Size of a regular file; -1 when missing or not a regular file.
  static int64_t GetFileSize(const CStringW& path);
  // Creates missing folders with mode 0700; true when the path is a folder afterwards.
  static bool CreateDirectories(const CStringW& path);

  // UTF-16 ⇄ UTF-8 for the system; ill-formed units become U+FFFD.
  static std::string ToNative(const CStringW& path);
  static CStringW FromNative(std::string_view utf8);

 private:
  CStringW path_;
};

// True when `path` lies strictly below `folder` once both are made absolute and normalised and
// the symlinks of their existing parts are resolved.
HUX_API bool IsPathInside(const CStringW& path, const CStringW& folder);

// A file over a POSIX descriptor (opened with O_CLOEXEC); closed by the destructor.
class HUX_API CFile {
 public:
  static constexpr int kRead = 1;
  static constexpr int kWrite = 2;

  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Creates or truncates; new files get mode 0600.
  bool CreateAlways(const CStringW& path, int access);
  bool OpenExisting(const CStringW& path, int access);
  // Creates when missing, keeps the content, positions at the end.
  bool OpenAlways(const CStringW& path, int access);
  bool IsOpen() const { return fd_ >= 0; }

  // Writes everything; false on any error.
  bool Write(const void* data, size_t length);
  // Reads up to `length` bytes; the count read, or -1 on error.
  int64_t Read(void* data, size_t length);
  int64_t GetLength() const;
  bool Seek(int64_t offset);
  bool Flush();
  void Close();

 private:
  bool OpenWith(const CStringW& path, int access, int extraFlags);

  int fd_ = -1;
};

// What ReadFileBounded found.
enum class BoundedRead { kRead, kCannotRead, kNotRegularFile, kTooLarge };

// Reads the file at `path` (UTF-8) into *text when it holds at most `maxBytes`. It stops one byte past the
// bound, so a device that never ends or a huge file is refused without being read whole, and memory grows
// with what is read, not with the bound. With `regularOnly` the file is opened without waiting (a FIFO with no
// writer would hold the open) and anything but a regular file is kNotRegularFile.
HUX_API BoundedRead ReadFileBounded(const std::string& path, size_t maxBytes, std::string* text,
                                    bool regularOnly = false);

// One entry of a folder walk.
struct HuxFindData {
  static constexpr uint32_t kAttributeDirectory = 0x10;
  CStringW name;            // empty once the walk has ended
  uint32_t attributes = 0;  // kAttributeDirectory for a folder (a symlink never counts as one)
};

}  // namespace Hux

// Folder walk: the entries of `folder` except "." and ".." (a trailing "/*" or "\\*" pattern is
// accepted and ignored). find_first fills the first entry and answers a handle, or null with an
// empty name when the folder cannot be read or is empty; find_next answers 1 with the next entry,
// or 0 with an empty name at the end. Each non-null handle is closed with hux_fs_find_close.
HUX_API void* hux_fs_find_first(const char16_t* folder, Hux::HuxFindData* data);
HUX_API int hux_fs_find_next(void* handle, Hux::HuxFindData* data);
HUX_API void hux_fs_find_close(void* handle);

// Removes a folder with everything in it. Refuses (0) any path that does not lie inside the
// data directory and never follows a symlink: a link is removed, not its target. 1 on success.
extern "C" HUX_API int hux_fs_rmdirs(const char16_t* path);

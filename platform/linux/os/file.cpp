/*
 * Reads, writes, deletes and lists files through POSIX descriptors. CFile's open methods share
 * OpenWith(), which closes any earlier file first, and a failed open leaves the object closed. The
 * recursive delete works only below the data folder: hux_fs_rmdirs() finds and opens the parent,
 * then RemoveEntry() and EmptyFolder() call each other down the tree. A listing starts with
 * hux_fs_find_first(), goes on until hux_fs_find_next() returns 0 and ends with
 * hux_fs_find_close().
 */
#include "hux/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "hux/data_dir.h"

namespace Hux {

CFile::~CFile() { Close(); }

bool CFile::OpenWith(const CStringW& path, int access, int extraFlags) {
  Close();
  if (path.IsEmpty()) return false;
  int mode = (access & kRead) && (access & kWrite) ? O_RDWR : (access & kWrite) ? O_WRONLY : O_RDONLY;
  int fd;
  do {
    // kPrivateFileMode counts only when O_CREAT makes the file; an existing file keeps its mode.
    fd = ::open(CFileName::ToNative(path).c_str(), mode | extraFlags | O_CLOEXEC, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  fd_ = fd;
  return fd_ >= 0;
}

bool CFile::CreateAlways(const CStringW& path, int access) {
  // Write access is added whatever the caller asked for, because O_TRUNC needs it.
  return OpenWith(path, access | kWrite, O_CREAT | O_TRUNC);
}

bool CFile::OpenExisting(const CStringW& path, int access) { return OpenWith(path, access, 0); }

bool CFile::OpenAlways(const CStringW& path, int access) {
  if (!OpenWith(path, access, O_CREAT)) return false;
  // Starts at the end so that writes append. This is a position, not O_APPEND, so Seek() can still
  // move it. Something that cannot seek, such as a pipe, is refused.
  if (lseek(fd_, 0, SEEK_END) < 0) {
    Close();
    return false;
  }
  return true;
}

// Loops because write() may take only part. On false, some of the data may already be in the file.
bool CFile::Write(const void* data, size_t length) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// A single read: it may return fewer bytes than asked for, 0 at the end and -1 on failure.
int64_t CFile::Read(void* data, size_t length) {
  if (fd_ < 0) return -1;
  ssize_t n;
  do {
    n = ::read(fd_, data, length);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t CFile::GetLength() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool CFile::Seek(int64_t offset) { return fd_ >= 0 && lseek(fd_, offset, SEEK_SET) == offset; }

bool CFile::Flush() { return fd_ >= 0 && fsync(fd_) == 0; }

void CFile::Close() {
  // Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit
  // one that another thread just opened.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Deep enough for any folder the client makes, shallow enough for the stack and the descriptors.
constexpr int kMaxRemoveDepth = 64;

bool RemoveEntry(int dirFd, const char* name, int depth);

// Empties the folder open on `fd`; takes ownership of `fd`.
bool EmptyFolder(int fd, int depth) {
  // On success the DIR owns fd and closedir() closes it; only on failure is it closed by hand.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  // Names are gathered first, because deleting during readdir() leaves it open which entries still
  // turn up.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  bool ok = true;
  // The call stands left of &&, so one failure does not keep the other entries from being removed.
  for (const auto& n : names) ok = RemoveEntry(dirfd(dir), n.c_str(), depth) && ok;
  closedir(dir);
  return ok;
}

// Something already gone counts as removed. A symbolic link is unlinked itself, and its target is
// not touched.
bool RemoveEntry(int dirFd, const char* name, int depth) {
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
  // Each level keeps a descriptor open. The top entry has depth 0, so a folder at depth 64 is
  // refused.
  if (depth >= kMaxRemoveDepth) return false;
  // O_NOFOLLOW makes this fail if a link took the folder's place after the check above.
  int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = EmptyFolder(fd, depth + 1);
  // Tried even after a failure inside; a folder that still has entries just stays.
  return unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

// On kTooLarge, and when a read fails, text keeps what was read so far, so it is complete only
// with kRead.
BoundedRead ReadFileBounded(const std::string& path, size_t maxBytes, std::string* text, bool regularOnly) {
  text->clear();
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before its type can be
  // checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK | O_NOCTTY : 0));
  if (fd < 0) return BoundedRead::kCannotRead;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regularOnly && !regular) {
    ::close(fd);
    return BoundedRead::kNotRegularFile;
  }
  // A regular file's size sizes the text at once; anything else grows it as it comes.
  if (regular) text->reserve(std::min(static_cast<size_t>(st.st_size), maxBytes) + 1);
  char chunk[16 * 1024];
  bool failed = false;
  while (text->size() <= maxBytes) {
    // Reads up to one byte past the limit to tell a full file from a longer one: with maxBytes
    // 100, a 100-byte file gives kRead, while a longer one stops at 101 and gives kTooLarge.
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, maxBytes + 1 - text->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed) return BoundedRead::kCannotRead;
  return text->size() > maxBytes ? BoundedRead::kTooLarge : BoundedRead::kRead;
}

}  // namespace Hux

// Returns 1 when the entry was removed, else 0, also when it did not exist. The path must be
// absolute and strictly below the data folder; the data folder itself is refused, since its parent
// lies outside.
extern "C" int hux_fs_rmdirs(const char16_t* path) {
  using Hux::CFileName;
  if (!path || !*path) return 0;
  std::string target = CFileName::ToNative(Hux::CStringW(path));
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target.empty() || target[0] != '/') return 0;
  size_t slash = target.rfind('/');
  std::string name = target.substr(slash + 1);
  std::string parent = slash == 0 ? std::string("/") : target.substr(0, slash);
  if (name.empty() || name == "." || name == "..") return 0;

  std::string data = Hux::RealPath(Hux::GetDataDirectoryUtf8());
  // Only the parent is resolved, so a link as the last part is removed as a link and not followed.
  std::string realParent = Hux::RealPath(parent);
  if (data.empty() || realParent.empty()) return 0;
  // The added slash keeps a sibling out: with data folder "/d/chat", "/d/chat2" does not match.
  if (realParent != data && realParent.compare(0, data.size() + 1, data + "/") != 0) return 0;

  // The parent was resolved once; walk it again without following links, so a link swapped
  // in meanwhile cannot lead outside.
  int fd = open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string rest = realParent.substr(data.size());
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t next = rest.find('/', pos);
    if (next == std::string::npos) next = rest.size();
    std::string part = rest.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    int child = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The child is open by now, so the walk holds one descriptor per step and keeps its place even
    // if the path is renamed.
    close(fd);
    if (child < 0) return 0;
    fd = child;
  }
  struct stat st {};
  bool ok = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Hux::RemoveEntry(fd, name.c_str(), 0);
  close(fd);
  return ok ? 1 : 0;
}

namespace {

// Skips "." and "..". A link to a folder is not reported as a folder, so a caller that descends by
// this attribute does not follow links.
bool NextEntry(DIR* dir, Hux::HuxFindData* data) {
  data->name.Empty();
  data->attributes = 0;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    bool isDir = fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    data->name = Hux::CFileName::FromNative(name);
    data->attributes = isDir ? Hux::HuxFindData::kAttributeDirectory : 0;
    return true;
  }
  return false;
}

}  // namespace

// Fills data with the first entry and returns the handle for the other two calls. Null means
// failure or an empty folder, and then there is nothing to close.
void* hux_fs_find_first(const char16_t* folder, Hux::HuxFindData* data) {
  if (!data) return nullptr;
  data->name.Empty();
  data->attributes = 0;
  if (!folder || !*folder) return nullptr;
  Hux::CStringW path(folder);
  if (path.Right(2) == u"/*" || path.Right(2) == u"\\*") path = path.Left(path.GetLength() - 2);
  // Built anew rather than assigned: GCC 12 mistakes the assignment for an overlapping copy.
  if (path.IsEmpty()) path = Hux::CStringW(u"/");
  DIR* dir = opendir(Hux::CFileName::ToNative(path).c_str());
  if (!dir) return nullptr;
  if (!NextEntry(dir, data)) {
    closedir(dir);
    return nullptr;
  }
  return dir;
}

// Returns 0 at the end but leaves the handle open; the caller still has to close it.
int hux_fs_find_next(void* handle, Hux::HuxFindData* data) {
  if (!handle || !data) return 0;
  return NextEntry(static_cast<DIR*>(handle), data) ? 1 : 0;
}

void hux_fs_find_close(void* handle) {
  if (handle) closedir(static_cast<DIR*>(handle));
}

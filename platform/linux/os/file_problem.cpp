#include "hux/file_problem.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "hux/file.h"

namespace Hux {

FileProblem ProblemReadingFile(const CStringW& path) {
  const std::string native = CFileName::ToNative(path);
  struct stat st {};
  if (path.IsEmpty() || stat(native.c_str(), &st) != 0) return FileProblem::kMissing;
  if (S_ISDIR(st.st_mode)) return FileProblem::kFolder;
  // Opened, not only asked about: the answer then holds for root and for special file systems too.
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return FileProblem::kUnreadable;
  close(fd);
  if (!S_ISREG(st.st_mode)) return FileProblem::kUnreadable;
  return st.st_size == 0 ? FileProblem::kEmpty : FileProblem::kNone;
}

FileProblem ProblemWritingFile(const CStringW& path) {
  std::string folder = CFileName::ToNative(path);
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FileProblem::kNoFolder;
  if (access(folder.c_str(), W_OK | X_OK) != 0) return FileProblem::kFolderReadOnly;
  // The permission bits do not tell for root, nor for read-only and special file systems: a probe file does.
  std::string probe = folder + (folder == "/" ? "" : "/") + ".kchat-probe-XXXXXX";
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  // A full disk is told by the space check that follows, not as a folder that cannot be written.
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? FileProblem::kNone : FileProblem::kFolderReadOnly;
  close(fd);
  unlink(probe.c_str());
  return FileProblem::kNone;
}

}  // namespace Hux

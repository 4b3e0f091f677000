#pragma once
// Why a file cannot be sent or a download cannot be written: the cause a user can act on, told apart before
// the work starts.

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

enum class FileProblem {
  kNone,
  kMissing,         // no such file
  kFolder,          // a folder, not a file
  kUnreadable,      // exists, but cannot be opened for reading
  kEmpty,           // a regular file of no bytes
  kNoFolder,        // the folder to write in does not exist
  kFolderReadOnly,  // the folder to write in cannot be written
};

// What keeps `path` from being read whole as a file to send.
HUX_API FileProblem ProblemReadingFile(const CStringW& path);
// What keeps a new file from being written at `path` (its folder is checked; the file itself may exist).
HUX_API FileProblem ProblemWritingFile(const CStringW& path);

}  // namespace Hux

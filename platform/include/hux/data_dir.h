#pragma once
// Where the client keeps its files: one private folder per user.
//
// The host sets it from --data-dir; otherwise $KCHAT_HOME, else $XDG_DATA_HOME/kchat, else
// ~/.local/share/kchat. Folders the layer creates are 0700, files 0600.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Sets the data directory (a relative path is taken from the working directory); an empty
// path goes back to the environment's choice.
HUX_API void SetDataDirectory(const CStringW& path);

// The data directory, absolute, without a trailing separator; created (0700) on first use.
// Empty only when no home folder can be found.
HUX_API CStringW GetDataDirectory();
HUX_API std::string GetDataDirectoryUtf8();

// Longest socket file name the runtime folder leaves room for.
inline constexpr size_t kMaxSocketNameBytes = 40;

// Folder for local sockets, short whatever the data folder: $XDG_RUNTIME_DIR/kchat, else kchat-<uid> under
// $TMPDIR or /tmp. Made 0700 when missing; one of ours with a wider mode is made 0700 again; a link or a folder
// of another user is refused. Empty (and logged) when no such folder can be had.
HUX_API CStringW GetRuntimeDirectory();
HUX_API std::string GetRuntimeDirectoryUtf8();

// Creates every missing folder of the path with mode 0700 (existing ones keep theirs).
// True when the path is a folder afterwards.
HUX_API bool CreatePrivateDirectories(const std::string& utf8Path);

}  // namespace Hux

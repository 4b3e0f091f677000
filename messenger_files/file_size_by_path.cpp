/*
 * Clamps the library's result, so a negative size reaches callers as 0.
 */
#include "messenger_files/file_size_by_path.h"

#include "hux/file.h"

int64_t GetFileSizeByPath(const Hux::CStringW& path) {
  const int64_t size = Hux::CFileName::GetFileSize(path);
  return size > 0 ? size : 0;
}

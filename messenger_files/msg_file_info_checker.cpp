/*
 * Judges a file by its path's extension and, where that is not enough, by the picture's own
 * dimensions; the ratio test runs only for a gif extension.
 */
#include "messenger_files/msg_file_info_checker.h"

#include "messenger_files/file_factory.h"
#include "messenger_files/image_header.h"

namespace ns_kelu_messager {

int MSGFileInfoChecker::IsGifFile(const Hux::CStringW& path) {
  if (path.IsEmpty()) return 0;
  return GetFileExtensionOf(path).CompareNoCase(u"gif") == 0 ? 1 : 0;
}

int MSGFileInfoChecker::IsAcceptableGif(const Hux::CStringW& path) {
  return IsGifFile(path) && IsImageSizeRatioAcceptable(path) ? 1 : 0;
}

int MSGFileInfoChecker::DescribeFile(const Hux::CStringW& path, int32_t* fileType, uint32_t* width, uint32_t* height) {
  // The type is written first, so it is filled in even when the header cannot be read.
  if (fileType) *fileType = GetFileTypeOfExtension(GetFileExtensionOf(path));
  return ReadImageHeaderSize(path, width, height);
}

}  // namespace ns_kelu_messager

/*
 * Declares the callbacks through which file changes are reported. Row events hand over the whole
 * record, while list-entry, download-info and share-info events name the file by its web id alone.
 */
#pragma once
// File events of the data store: file rows, file-list entries, share rows, download and share infos.

#include <cstdint>

#include "hux/cstring.h"

// Declared in the global namespace, outside ns_kelu_messager, and used by reference only, so an
// implementer that reads fields needs the full definitions.
struct FileInfoRow;
struct FileShareRow;

namespace ns_kelu_messager {

class IFileEventListener {
 public:
  virtual ~IFileEventListener() = default;                                     // 0
  virtual int32_t OnFileInfoAdded(const FileInfoRow& row) = 0;                 // 1
  virtual int32_t OnFileInfoUpdated(const FileInfoRow& row) = 0;               // 2
  virtual int32_t OnFileInfoDeleted(const FileInfoRow& row) = 0;               // 3
  virtual int32_t OnFileListEntryRemoved(const Hux::CStringW& webFileId) = 0;  // 4
  virtual int32_t OnFileShareAdded(const FileShareRow& row) = 0;               // 5
  virtual int32_t OnFileShareUpdated(const FileShareRow& row) = 0;             // 6
  virtual int32_t OnDownloadInfoSaved(const Hux::CStringW& webFileId) = 0;     // 7
  virtual int32_t OnShareInfoSaved(const Hux::CStringW& webFileId) = 0;        // 8
  virtual int32_t OnShareInfoRemoved(const Hux::CStringW& webFileId) = 0;      // 9
  virtual int32_t OnDownloadInfoRemoved(const Hux::CStringW& webFileId) = 0;   // 10
};

}  // namespace ns_kelu_messager

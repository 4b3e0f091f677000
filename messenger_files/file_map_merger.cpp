/*
 * Combines two file maps into out without overwriting: a file of first whose web file id is "w1"
 * gives way when second has the key "w1".
 */
#include "messenger_files/file_map_merger.h"

#include "messenger_files/kelu_file.h"

namespace ns_kelu_messager {

void FileMapMerger::MergeFileMaps(const FileMap& first, const FileMap& second, FileMap& out) const {
  for (const auto& [key, file] : first) {
    if (file && !second.count(file->GetWebFileId())) out.emplace(key, file);
  }
  for (const auto& [key, file] : second) {
    if (file) out.emplace(key, file);
  }
}

}  // namespace ns_kelu_messager

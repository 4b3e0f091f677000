#pragma once
// Merges of the provider's file maps (files not owned here).

#include <map>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluFile;

using FileMap = std::map<Hux::CStringW, IKeluFile*>;

class FileMapMerger {
 public:
  // Every entry of first whose file's web file id is not a key of second, then every entry of
  // second; entries without a file are skipped; on equal keys the first inserted stays.
  void MergeFileMaps(const FileMap& first, const FileMap& second, FileMap& out) const;
};

}  // namespace ns_kelu_messager

#pragma once
// The web service's file lists as the messenger hands them to the user interface: a file-content query's
// files (six texts, a 64-bit value and text pairs each) and a file search's files with their share groups.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/file_query_result.h"

namespace ns_kelu_messager {

struct WebFileListEntry {
  Hux::CStringW texts[6];
  int64_t value = 0;
  std::vector<QV_webservice::WebTextPair> pairs;
};

struct WebFileList {
  int64_t value = 0;
  std::vector<WebFileListEntry> entries;
};

struct WebFileShareEntry {
  Hux::CStringW webFileId;
  Hux::CStringW name;
  std::vector<QV_webservice::FileQueryShareGroup> groups;
};

struct WebFileShareList {
  int64_t value = 0;
  std::vector<WebFileShareEntry> entries;
};

}  // namespace ns_kelu_messager

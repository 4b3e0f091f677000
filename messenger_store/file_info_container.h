#pragma once
// How file objects reach the data store's caches of shared download and share infos.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluFileDownloadInfo;
class IKeluFileShareInfo;

class IKeluFileInfoContainer {
 public:
  virtual ~IKeluFileInfoContainer() = default;
  // Writes the signed-in user's jid into `jid` and answers it.
  virtual Hux::CStringW& GetMyJidForFiles(Hux::CStringW& jid) = 0;
  // The cached info of the web file id, made on first use; null for an empty id or without a
  // database. The store keeps ownership.
  virtual IKeluFileDownloadInfo* GetFileDownloadInfo(const Hux::CStringW& webFileId) = 0;
  virtual IKeluFileShareInfo* GetFileShareInfo(const Hux::CStringW& webFileId, int32_t count) = 0;
  virtual int CopyFileToWebId(const Hux::CStringW& sourceWebFileId, const Hux::CStringW& targetWebFileId) = 0;
};

}  // namespace ns_kelu_messager

/*
 * Gives the file tests real files to point at and a container that creates an info when its web
 * file id is first asked for, then returns the same object each time. The container owns the
 * infos, so the plain pointers it returns are valid only as long as it lives.
 */
#pragma once
// Small files on disk and a file-info container that caches infos like the data store.

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "hux/cstring.h"
#include "hux/file.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_share_info.h"
#include "messenger_store/file_info_container.h"

namespace ns_kelu_messager {

inline Hux::CStringW WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return Hux::CFileName::FromNative(path);
}

class FakeFileInfoContainer : public IKeluFileInfoContainer {
 public:
  Hux::CStringW& GetMyJidForFiles(Hux::CStringW& jid) override { return jid = u"me@example.com"; }
  IKeluFileDownloadInfo* GetFileDownloadInfo(const Hux::CStringW& webFileId) override {
    if (webFileId.IsEmpty()) return nullptr;
    // A reference to the map's slot, so the info created below is kept for the next call.
    auto& slot = downloads_[webFileId];
    if (!slot) {
      slot = std::make_unique<CKeluFileDownloadInfo>();
      slot->SetWebFileId(webFileId);
    }
    return slot.get();
  }
  IKeluFileShareInfo* GetFileShareInfo(const Hux::CStringW& webFileId, int32_t) override {
    if (webFileId.IsEmpty()) return nullptr;
    auto& slot = shares_[webFileId];
    if (!slot) {
      slot = std::make_unique<CKeluFileShareInfo>();
      slot->SetWebFileId(webFileId);
    }
    return slot.get();
  }
  // Copies nothing and answers 0.
  int CopyFileToWebId(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }

 private:
  std::map<Hux::CStringW, std::unique_ptr<CKeluFileDownloadInfo>> downloads_;
  std::map<Hux::CStringW, std::unique_ptr<CKeluFileShareInfo>> shares_;
};

}  // namespace ns_kelu_messager

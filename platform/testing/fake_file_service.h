#pragma once
// The host's file service for tests and the host program: records every request, accepts it with the
// next id "file-req-N" unless told to refuse, and leaves the results to the caller (who calls the
// registered IKeluFileServiceSink as the module would).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/string_convert.h"
#include "qv_webservice/file_service.h"

namespace hux_test {

class FakeFileService : public QV_webservice::IKeluFileService {
 public:
  int StartRequest(const QV_webservice::FileUploadRequest& request, int, Hux::CStringW& requestId) override {
    uploads.push_back(request);
    const int accepted = Accept(requestId);
    if (accepted && onUpload) onUpload(requestId);
    return accepted;
  }
  int Download(const QV_webservice::FileDownloadRequest& request, Hux::CStringW& requestId) override {
    downloads.push_back(request);
    const int accepted = Accept(requestId);
    if (accepted && onDownload) onDownload(requestId);
    return accepted;
  }
  int FileOperation(const QV_webservice::FileOperationRequest& request, int value, Hux::CStringW& requestId) override {
    operations.emplace_back(request, value);
    const int accepted = Accept(requestId);
    if (accepted && onOperation) onOperation(requestId);
    return accepted;
  }
  int CancelRequest(const Hux::CStringW& requestId, int value) override {
    cancels.emplace_back(requestId, value);
    if (onCancel) onCancel(requestId, value);
    return 1;
  }

  int ShareFile(const QV_webservice::FileShareRequest& request, Hux::CStringW& requestId) override {
    shares.push_back(request);
    const int accepted = Accept(requestId);
    if (accepted && onShare) onShare(requestId);
    return accepted;
  }
  int UnshareFile(const QV_webservice::FileUnshareRequest& request, int value) override {
    unshares.emplace_back(request, value);
    return accept ? 1 : 0;
  }

  int SyncFileInfo(const QV_webservice::FileInfoSyncParam& request, int value, Hux::CStringW& requestId) override {
    syncs.emplace_back(request, value);
    const int accepted = Accept(requestId);
    if (accepted && onSync) onSync(requestId);
    return accepted;
  }

  int SearchFiles(const QV_webservice::FileSearchParam& request, int value, Hux::CStringW& requestId) override {
    searches.emplace_back(request, value);
    const int accepted = Accept(requestId);
    if (accepted && onSearch) onSearch(requestId);
    return accepted;
  }
  int QueryFileContent(const QV_webservice::FileContentQueryParam& request, int value,
                       Hux::CStringW& requestId) override {
    contentQueries.emplace_back(request, value);
    const int accepted = Accept(requestId);
    if (accepted && onContentQuery) onContentQuery(requestId);
    return accepted;
  }

  bool accept = true;
  // Told of each accepted upload and download (the request is the last one recorded) and of each cancel,
  // so a stand-in file server can serve them.
  std::function<void(const Hux::CStringW&)> onUpload;
  std::function<void(const Hux::CStringW&)> onDownload;
  std::function<void(const Hux::CStringW&, int)> onCancel;
  // Told of each accepted share and file operation (the request is the last one recorded).
  std::function<void(const Hux::CStringW&)> onShare;
  std::function<void(const Hux::CStringW&)> onOperation;
  // Told of each accepted file-information sync (the request is the last one recorded).
  std::function<void(const Hux::CStringW&)> onSync;
  // Told of each accepted search and content query (the request is the last one recorded).
  std::function<void(const Hux::CStringW&)> onSearch;
  std::function<void(const Hux::CStringW&)> onContentQuery;
  Hux::CStringW lastId;
  std::vector<QV_webservice::FileUploadRequest> uploads;
  std::vector<QV_webservice::FileDownloadRequest> downloads;
  std::vector<std::pair<QV_webservice::FileOperationRequest, int>> operations;
  std::vector<std::pair<Hux::CStringW, int>> cancels;
  std::vector<QV_webservice::FileShareRequest> shares;
  std::vector<std::pair<QV_webservice::FileUnshareRequest, int>> unshares;
  std::vector<std::pair<QV_webservice::FileInfoSyncParam, int>> syncs;
  std::vector<std::pair<QV_webservice::FileSearchParam, int>> searches;
  std::vector<std::pair<QV_webservice::FileContentQueryParam, int>> contentQueries;

 private:
  int Accept(Hux::CStringW& requestId) {
    if (!accept) return 0;
    requestId = Hux::CStringW(Hux::Utf8ToUtf16("file-req-" + std::to_string(++next_)));
    lastId = requestId;
    return 1;
  }
  int next_ = 0;
};

}  // namespace hux_test

#pragma once
// The host's file service: uploads, downloads and operations on the user's stored files, run by the
// web-service module. The application hands it to the messenger; results come back on the main thread
// through IKeluFileServiceSink (registered with web-service operation 25). Record layouts beyond the
// fields the messenger fills belong to the module.

#include <cstdint>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

namespace QV_webservice {

class IFNAdvDownloadingProgress;

// An upload of a local file.
struct FileUploadRequest {
  Hux::CStringW ownerJid;
  Hux::CStringW sessionId;
  Hux::CStringW localPath;
  Hux::CStringW fileName;
  int32_t fileType = 0;
  int32_t pictureOrAudio = 0;
  // The resend-queue kind the file is marked with (0 to 6).
  int32_t queueKind = 0;
  uint32_t resumeOffset = 0;
  int32_t encrypted = 0;
  // The file's own end-to-end key, when encrypted.
  Hux::CStringW fileKey;
  // An encrypted small preview of a picture and its extension ("jpg", "png", "gif"); empty when none.
  std::string encryptedPreview;
  Hux::CStringW previewExtension;
  IFNAdvDownloadingProgress* progress = nullptr;  // not owned
};

// A download of a message's file or of a listed file.
struct FileDownloadRequest {
  int64_t resumeOffset = 0;  // bytes already in the partial file
  Hux::CStringW ownerJid;
  Hux::CStringW sessionId;
  Hux::CStringW fileId;
  Hux::CStringW webFileId;
  Hux::CStringW localPath;
  int32_t otherFile = 0;                          // 1 for a file of type 100 (other)
  int32_t pictureOrAudio = 0;                     // IKeluFile::IsPictureOrAudio
  int32_t reserved = 0;                           // cleared by the messenger
  Hux::CStringA fileKey;                          // the end-to-end file key, empty for a plain file
  IFNAdvDownloadingProgress* progress = nullptr;  // not owned
  // 1 for a picture's preview: the service brings the preview uploaded with the file when it holds one
  // (an encrypted file's preview comes as it went up, sealed), else the file itself.
  int32_t preview = 0;
};

// An operation on a stored file (the value passed with it says which).
struct FileOperationRequest {
  Hux::CStringW webFileId;
  Hux::CStringW ownerJid;
};

// A share of a stored file with chat sessions. The answer comes through the web-service sink: a share of
// the message send road (origin 0) at slot 76 (request id, 0, the shared copy's new web file id; an empty
// id when the share was refused), one from the file list (origin 1) at slot 77 (0, result, web file id).
struct FileShareRequest {
  Hux::CStringW profileText;
  Hux::CStringW userJid;
  std::vector<Hux::CStringW> sessionIds;
  Hux::CStringW webFileId;
  int32_t origin = 0;
  int32_t shareKind = 0;
  int32_t thirdFlag = 0;
};

// The withdrawal of a file's share from one session.
struct FileUnshareRequest {
  Hux::CStringW userJid;
  Hux::CStringW webFileId;
  Hux::CStringW sessionId;
};

// A file-information sync request (kinds 0 to 4: a page of a file list; 20 to 23: one file by its web file
// id). The answer comes through IKeluFileServiceSink::OnFileInfoSyncResult as a JSON document.
struct FileInfoSyncParam {
  int32_t kind = 0;
  Hux::CStringW userJid;
  Hux::CStringW profileText;
  Hux::CStringW id;  // the list's id, or the one file's web file id
  int32_t count = 0;
  int64_t anchor = 0;  // milliseconds since 1970: files at or before it
  std::vector<Hux::CStringW> extensions;
};

// A search of the user's shared files (kind 2 a new search, 1 its next page, which names the page to follow
// in `cursor`); answered at web-service result 79 with the files found.
struct FileSearchParam {
  int32_t kind = 0;
  Hux::CStringW userJid;
  Hux::CStringW profileText;
  Hux::CStringW cursor;
  Hux::CStringW text;
  int32_t firstValue = 0;
  int32_t secondValue = 0;
  Hux::CStringW thirdText;
  int32_t fourthValue = 0;
  std::vector<Hux::CStringW> extensions;  // the picture extensions for a search of pictures only
};

// A query of the files' contents; answered at web-service result 80.
struct FileContentQueryEntry {
  int32_t first = 0;
  int32_t second = 0;
  Hux::CStringW text1;
  Hux::CStringW text2;
};
struct FileContentQueryParam {
  Hux::CStringW text;
  int32_t first = 0;
  int32_t second = 0;
  std::vector<FileContentQueryEntry> entries;
};

class HUX_API IKeluFileService {
 public:
  // Each answers nonzero when the request was accepted; the request id is then set.
  virtual int StartRequest(const FileUploadRequest& request, int value, Hux::CStringW& requestId) = 0;
  virtual int Download(const FileDownloadRequest& request, Hux::CStringW& requestId) = 0;
  virtual int FileOperation(const FileOperationRequest& request, int value, Hux::CStringW& requestId) = 0;
  virtual int CancelRequest(const Hux::CStringW& requestId, int value) = 0;
  // Nonzero when accepted (the request id is then set); a module without shares answers 0.
  virtual int ShareFile(const FileShareRequest& /*request*/, Hux::CStringW& /*requestId*/) { return 0; }
  virtual int UnshareFile(const FileUnshareRequest& /*request*/, int /*value*/) { return 0; }
  // Nonzero when accepted (the request id is then set); a module without file-information sync answers 0.
  virtual int SyncFileInfo(const FileInfoSyncParam& /*request*/, int /*value*/, Hux::CStringW& /*requestId*/) {
    return 0;
  }
  // Nonzero when accepted (the request id is then set); a module without them answers 0.
  virtual int SearchFiles(const FileSearchParam& /*request*/, int /*value*/, Hux::CStringW& /*requestId*/) {
    return 0;
  }
  virtual int QueryFileContent(const FileContentQueryParam& /*request*/, int /*value*/,
                               Hux::CStringW& /*requestId*/) {
    return 0;
  }

 protected:
  ~IKeluFileService() = default;
};

class HUX_API IKeluFileServiceSink {
 public:
  virtual void OnFileUploadResult(const Hux::CStringW& requestId, int32_t result, const Hux::CStringW& fileId,
                                  const Hux::CStringW& webFileId, int64_t transferred) = 0;
  // `text` is the local path of a finished download.
  virtual int OnFileTransferResult(const Hux::CStringW& requestId, int32_t result, int32_t upload,
                                   const Hux::CStringW& text) = 0;
  virtual void OnFileOperationResult(const Hux::CStringW& requestId, int32_t result,
                                     const Hux::CStringW& webFileId) = 0;
  // The answer of SyncFileInfo: code 0 and the service's JSON document, or an error code.
  virtual void OnFileInfoSyncResult(const Hux::CStringW& /*requestId*/, int32_t /*code*/,
                                    const std::string& /*reply*/) {}

 protected:
  ~IKeluFileServiceSink() = default;
};

}  // namespace QV_webservice

#pragma once
// The host's file service: uploads and downloads of chat files run in the web-service module, which
// reports progress to the listener a request names and the result to the file-service sink set on the
// web service. The host's messenger utility hands it out (null when the host offers none). Main thread.
// As built: the upload start and the cancel; the other request kinds join here with their callers.

#include <cstdint>
#include <string>

#include "hux/cstring.h"
#include "hux/export.h"

namespace QV_webservice {

class IFNAdvDownloadingProgress;

// One upload of a message's file.
struct FileUploadRequest {
  Hux::CStringW localPath;
  Hux::CStringW sessionId;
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
  // Filled by the messenger: the requesting user and where progress goes.
  Hux::CStringW ownerJid;
  IFNAdvDownloadingProgress* listener = nullptr;
};

class HUX_API IKeluFileService {
 public:
  // Non-zero when accepted; the request id is then set.
  virtual int StartRequest(FileUploadRequest& request, int32_t value, Hux::CStringW* requestId) = 0;
  virtual int CancelRequest(const Hux::CStringW& requestId, int32_t value) = 0;

 protected:
  ~IKeluFileService() = default;
};

}  // namespace QV_webservice

#pragma once
// The messenger as the resend queue's requester: it sends a queued message again, builds the paths of
// downloads, starts the file service's transfers and tells the UI how queued work ended.

#include <cstdint>

#include "hux/cstring.h"

namespace QV_webservice {
struct FileDownloadRequest;
struct FileUploadRequest;
}  // namespace QV_webservice

namespace ns_kelu_messager {

class CKeluMessage;

// Where an encrypted file of a message comes down before it is opened into `path`.
Hux::CStringW EncryptedDownloadPath(const Hux::CStringW& path, bool encrypted);

class IMMAutoRequestSink {
 public:
  // 1 when the message went out (or there is none), 0 when it could not be sent now.
  virtual int SendMessageNow(CKeluMessage* message) = 0;
  // The XMPP session's download path of a received file, and its cache path.
  virtual void BuildDownloadPath(Hux::CStringW* path, const Hux::CStringW& sessionId, int32_t fileType) = 0;
  virtual void BuildCachePath(Hux::CStringW* path, const Hux::CStringW& name, int32_t fileType) = 0;
  // The send result of a queued message, as IKeluMessengerUISink::OnMessageSendResult.
  virtual void NotifyUI48(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) = 0;
  // A queued audio download ended, as IKeluMessengerUISink::OnMessageFileEvent.
  virtual void NotifyUI49(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) = 0;
  // A message's picture preview download ended.
  virtual void OnAutoRequestResult(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) = 0;
  // A listed file's preview download ended.
  virtual void OnAutoDownloadResult(const Hux::CStringW& requestId, const Hux::CStringW& webFileId, int32_t code) = 0;
  virtual Hux::CStringW GetMyJID() = 0;

  // The file service's transfers (an upload, a message's file, a message's picture preview, a listed file's
  // preview): each answers nonzero when started and sets the request id; without a file service nothing starts.
  virtual int StartFileServiceRequest(const QV_webservice::FileUploadRequest& /*request*/, int /*value*/,
                                      Hux::CStringW& /*requestId*/) {
    return 0;
  }
  virtual int QueryFileService(const QV_webservice::FileDownloadRequest& /*request*/, int /*value*/,
                               Hux::CStringW& /*requestId*/) {
    return 0;
  }
  virtual int QueryFileService2(const QV_webservice::FileDownloadRequest& /*request*/, int /*value*/,
                                Hux::CStringW& /*requestId*/) {
    return 0;
  }
  virtual int DownloadViaFileService(const QV_webservice::FileDownloadRequest& /*request*/, int /*value*/,
                                     Hux::CStringW& /*requestId*/) {
    return 0;
  }
  // A private path for the encrypted copy of a file that goes up; empty when there is none.
  virtual Hux::CStringW NewE2EFileCopyPath() { return Hux::CStringW(); }
  // Opens the downloaded cipher text of an end-to-end message's file into plainPath; 1 when written.
  virtual int WriteDecryptedFile(CKeluMessage* /*message*/, const Hux::CStringW& /*encryptedPath*/,
                                 const Hux::CStringW& /*plainPath*/) {
    return 0;
  }
  // Opens a downloaded sealed preview of an end-to-end message's picture into previewPath; 1 when written,
  // 0 when the download is no sealed preview (the picture itself came) or it did not open.
  virtual int WriteDecryptedPreview(CKeluMessage* /*message*/, const Hux::CStringW& /*encryptedPath*/,
                                    const Hux::CStringW& /*previewPath*/) {
    return 0;
  }

 protected:
  ~IMMAutoRequestSink() = default;
};

}  // namespace ns_kelu_messager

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

  // The file service's transfers: each answers nonzero when started and sets the request id. The file
  // requests of the messenger override them; without those nothing starts.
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
  virtual int DownloadViaFileService(const Hux::CStringW& /*fileId*/, const Hux::CStringW& /*localPath*/, int /*value*/,
                                     Hux::CStringW& /*requestId*/) {
    return 0;
  }
  // Writes a decrypted end-to-end picture of the message.
  virtual void WriteDecryptedFile(CKeluMessage* /*message*/, const Hux::CStringA& /*first*/,
                                  const Hux::CStringA& /*second*/) {}

 protected:
  ~IMMAutoRequestSink() = default;
};

}  // namespace ns_kelu_messager

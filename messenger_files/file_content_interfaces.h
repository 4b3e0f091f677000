#pragma once
// The messenger's sides of the file content manager: the file operations that need the network or
// a chat message, and the web search of shared files. Implemented by the messenger.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// What a web search of shared files asks for; the messenger turns it into its search request.
struct FileWebSearchRecord {
  Hux::CStringW firstText;
  Hux::CStringW secondText;
  int32_t firstValue = 0;
  int32_t secondValue = 0;
  int32_t picturesOnly = 0;
  Hux::CStringW thirdText;
  int32_t fourthValue = 0;
};

class FileContentOperator {
 public:
  virtual ~FileContentOperator() = default;  // 0
  // 2 when the host's account option bit is set, else 1.
  virtual int GetHostValue26() = 0;                                                                                 // 1
  virtual int UploadFileToList(const Hux::CStringW& localPath, Hux::CStringW& requestId) = 0;                       // 2
  virtual int CancelFileOperation(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) = 0;              // 3
  virtual int DownloadFileByOperator(const Hux::CStringW& webFileId, int32_t value, Hux::CStringW& requestId) = 0;  // 4
  virtual int CheckPendingFile(const Hux::CStringW& webFileId, const Hux::CStringW& text) = 0;                      // 5
  virtual int RequestFileOperationByOperator(const Hux::CStringW& webFileId, Hux::CStringW& requestId) = 0;         // 6
  virtual int ForwardFileToSession(const Hux::CStringW& sourceSessionId, const Hux::CStringW& messageId,
                                   const Hux::CStringW& targetSessionId, Hux::CStringW& messageIdOut) = 0;  // 7
  virtual int SendFileToSession(const Hux::CStringW& webFileId, const Hux::CStringW& targetSessionId,
                                Hux::CStringW& messageId) = 0;  // 8
  virtual int ShareFileToSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds,
                                  Hux::CStringW& requestId) = 0;                                               // 9
  virtual int UnshareFile(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId, int32_t value) = 0;  // 10
};

class FileContentWebSearcher {
 public:
  virtual int SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW& requestId) = 0;
  virtual int SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW& requestId) = 0;

 protected:
  ~FileContentWebSearcher() = default;
};

}  // namespace ns_kelu_messager

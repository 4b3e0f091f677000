#pragma once
// The user interface's messenger listener. The UI module implements it; the messenger core keeps a
// plain pointer (null while no UI is attached) and calls it on the main thread only.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

struct GiphyReplyRecord;
struct GiphyPictureRecord;

class IKeluMessengerUISink {
 public:
  virtual void OnUserDataReady() = 0;
  virtual void OnNewMessage(const Hux::CStringW& sessionId, const Hux::CStringW& senderJid,
                            const Hux::CStringW& localId) = 0;
  virtual void OnMessageSendResult(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t result) = 0;
  virtual void OnSessionListChanged() = 0;
  virtual void OnBuddiesPresenceChanged(const std::vector<Hux::CStringW>& jids) = 0;
  virtual void OnBuddyPresenceChanged(const Hux::CStringW& jid) = 0;
  virtual void OnBuddyRemoved(const Hux::CStringW& jid, int32_t value) = 0;
  virtual void OnBuddyGroupsChanged(const std::vector<Hux::CStringW>& groupIds) = 0;
  virtual void OnE2ECheckDue() = 0;
  virtual void OnXmppTextEvent(const Hux::CStringW& text, int32_t value) = 0;
  virtual void OnGiphySearchResult(const GiphyReplyRecord& reply) = 0;
  virtual void OnGiphyInfoResult(const GiphyReplyRecord& reply) = 0;
  virtual void OnGiphyPictureReady(const GiphyPictureRecord& picture) = 0;

  // Files: uploads, downloads, file operations and plain web downloads; `result` 0 is success.
  virtual void OnFileUploadDone(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t result) = 0;
  virtual void OnFileUploadDoneEx(const Hux::CStringW& requestId, const Hux::CStringW& webFileId,
                                  int32_t result) = 0;
  virtual void OnListedFileDownloaded(const Hux::CStringW& requestId, const Hux::CStringW& webFileId,
                                      int32_t result) = 0;
  virtual void OnFileOperationDone(const Hux::CStringW& requestId, const Hux::CStringW& webFileId,
                                   int32_t result) = 0;
  virtual void OnMessageFileEvent(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t result) = 0;
  virtual void OnAppFileEvent(const Hux::CStringW& requestId, int32_t result) = 0;
  // A message left its session because its file was removed.
  virtual void OnFileShareResult(const Hux::CStringW& sessionId, const Hux::CStringW& localId) = 0;
  // Avatars: the small one, the large one (with the download result) and a search result's.
  virtual void OnBuddyInfoChanged(const Hux::CStringW& jid) = 0;
  virtual void OnBuddyInfoChangedEx(const Hux::CStringW& jid, int32_t result) = 0;
  virtual void OnBuddyInfoText(const Hux::CStringW& jid) = 0;

 protected:
  ~IKeluMessengerUISink() = default;
};

}  // namespace ns_kelu_messager

/*
 * Declares the calls by which chat sessions, messages and the data store reach the messenger core,
 * without depending on the core's class. Work flows outward through the sink: a session passes
 * itself, or a session id, along with the ids of the messages concerned, and results come back as
 * return values or through out parameters. Narrower services such as the unread marks, the message
 * context and the file transfer delegate are fetched from the sink as plain pointers. The
 * interfaces have protected destructors, so callers cannot delete what they are handed.
 */
#pragma once
// What the chat sessions, their messages and the data store ask of the messenger core. The core
// implements every operation; the sessions hold a plain pointer that may be null.

#include <cstdint>
#include <set>
#include <vector>

#include "hux/cstring.h"

namespace ns_im_notification {
// Declared in its own namespace before ns_kelu_messager opens; a declaration inside that namespace
// would name a different type.
class NotificationSettingMgrImpl;
}

#include "messenger_files/file_transfer_info_delegate.h"

namespace ns_kelu_messager {

// Used here only through pointers, so declarations are enough; code that calls into these types
// must include their definitions.
class CKeluChatSession;
class CKeluMessage;
class IE2EDataProtector;

// The messenger's message context that every stored buddy holds.
class IKeluMsgContext {
 public:
  virtual bool IsAccountPolicyLevelTwo() = 0;

 protected:
  // Protected and non-virtual: deleting through this interface does not compile, so destruction
  // stays with whoever knows the concrete type.
  ~IKeluMsgContext() = default;
};

// One message the user marked unread.
struct MarkUnreadRecord {
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
  int64_t serverTimeMs = 0;
};

// The messenger's store of messages marked unread, as a session reaches it.
class IKeluUnreadDataAdaptor {
 public:
  virtual bool GetSessionMarkedUnread(const Hux::CStringW& sessionId, std::vector<MarkUnreadRecord>& out) = 0;
  // Asks about a single message by its ids and answers in the bool alone, whereas the call above
  // fills a list for the whole session.
  virtual bool GetSessionUnreadInfo(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) = 0;
  virtual int MarkUnread(const MarkUnreadRecord& record) = 0;
  virtual int UnmarkUnread(const MarkUnreadRecord& record) = 0;
  virtual int ClearMarksOfKind(const Hux::CStringW& sessionId) = 0;

 protected:
  ~IKeluUnreadDataAdaptor() = default;
};

class IKeluChatSessionSink {
 public:
  // Both texts have the same type, so swapped arguments compile without complaint; the local id
  // comes first.
  virtual int RetrySessionMessage(CKeluChatSession* session, const Hux::CStringW& localId,
                                  const Hux::CStringW& e2eWireText) = 0;
  virtual int RetryGiphyMessage(CKeluChatSession* session, const Hux::CStringW& localId) = 0;
  virtual int RetryE2EPictureMessage(CKeluChatSession* session, const Hux::CStringW& localId,
                                     const Hux::CStringW& e2eWireText, const Hux::CStringA& preview) = 0;
  virtual int DownloadSessionFile(CKeluChatSession* session, const Hux::CStringW& localId,
                                  const Hux::CStringW& localPath) = 0;
  virtual int ClearSessionMessages(CKeluChatSession* session) = 0;
  virtual void SyncDeletedMessage(CKeluChatSession* session, CKeluMessage* message, int value) = 0;
  virtual int SaveSession(CKeluChatSession* session, int listChanged, int clearUnread) = 0;
  // May rewrite the unread count through the pointer.
  virtual int SaveSessionValues(CKeluChatSession* session, int64_t readMarker, int32_t* unreadCount) = 0;
  virtual int PrepareMessageFiles(const std::vector<CKeluMessage*>& messages) = 0;
  // Takes the session as well, because the list holds bare ids rather than message objects.
  virtual int PrepareMessageFilesById(CKeluChatSession* session, const std::vector<Hux::CStringW>& localIds) = 0;
  virtual int SendChatState(CKeluChatSession* session, int state) = 0;
  // Old jid before new; the compiler cannot catch them reversed.
  virtual void NotifyBuddyJidChanged(const Hux::CStringW& account, const Hux::CStringW& oldJid,
                                     const Hux::CStringW& newJid) = 0;
  virtual Hux::CStringW GetMyXmppDomain() = 0;
  virtual IFileTransferInfoDelegate* GetFileTransferInfo() = 0;
  virtual int SendReadMark(const Hux::CStringW& sessionId, const Hux::CStringW& serverTimeText) = 0;
  virtual int SendReadMarks(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& serverTimeTexts,
                            int unreadCount) = 0;
  virtual IKeluMsgContext* GetMsgContext() = 0;
  virtual int CheckSyncedHistoryTime(const Hux::CStringW& sessionId, int64_t* timeMs) = 0;
  virtual int GetSyncedHistoryTime(const Hux::CStringW& sessionId, int64_t* timeMs) = 0;
  virtual int SendMessageUpdate(const Hux::CStringW& sessionId, const Hux::CStringW& messageId, int value) = 0;
  virtual int SendSessionSignal(const Hux::CStringW& sessionId, const Hux::CStringW& text, const Hux::CStringW& a,
                                const Hux::CStringW& b) = 0;
  virtual IE2EDataProtector* GetE2EContext() = 0;
  virtual void CheckSessionE2EKeys(const Hux::CStringW& sessionId) = 0;
  virtual int DecryptSessionMessage(const std::vector<CKeluMessage*>& messages, int value) = 0;
  virtual IKeluUnreadDataAdaptor* GetUnreadDataAdaptor() = 0;
  // Passes only ids, not the extension itself, so the implementer has to obtain its content.
  virtual int SendMessageExtensionUpdate(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) = 0;
  // Hands back a request id and no messages, so the caller cannot read the result of the query
  // from this call.
  virtual int QueryMarkUnreadMessages(const Hux::CStringW& sessionId, int64_t a, int64_t b, int64_t c, int64_t d,
                                      Hux::CStringW& outRequestId) = 0;
  // A dynamic cast on this pointer, as for IChannelNotifyLists, needs the manager's full
  // definition, since only its name is declared here.
  virtual ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() = 0;

 protected:
  ~IKeluChatSessionSink() = default;
};

}  // namespace ns_kelu_messager

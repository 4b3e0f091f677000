#pragma once
// The user interface's messenger listener. The UI module implements it; the messenger core keeps a
// plain pointer (null while no UI is attached) and calls it on the main thread only.

#include <cstdint>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/session_records.h"
#include "messenger/message_update_notices.h"
#include "messenger/history_sync_record.h"
#include "messenger/roster_records.h"

namespace ns_kelu_messager {

struct FileInfoNoticeRecord;
struct WebFileList;
struct WebFileShareList;
struct GiphyReplyRecord;
struct GiphyPictureRecord;
struct UserProfileUIRecord;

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
  // Group-chat answers and events, passed on unchanged from the group-chat manager.
  virtual void OnGroupEvent(const qvx_xmpp::RoomInfoParam& room, int32_t code, const Hux::CStringW& accountJid,
                            const Hux::CStringW& roomJid, const Hux::Time& time,
                            const std::vector<Hux::CStringW>& jids) = 0;
  virtual void OnGroupEvent31(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                              const Hux::CStringW& newName, const Hux::Time& time) = 0;
  virtual void OnGroupEvent32(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                              uint32_t optionsLow, uint32_t optionsHigh, const Hux::Time& time) = 0;
  virtual void OnGroupEvent33(int32_t code, const Hux::CStringW& accountJid, const Hux::CStringW& roomJid,
                              const Hux::Time& time) = 0;
  // A group whose information arrived from the server.
  virtual void OnGroupJidEvent(const Hux::CStringW& groupJid) = 0;
  // The chat server's client flag event (the flag as 0 or -1); a buddy's jid changed everywhere in the store.
  virtual void OnXmppEvent92(const Hux::CStringW& /*value*/, int32_t /*flag*/) {}
  virtual void OnChatSessionEvent(const Hux::CStringW& /*account*/, const Hux::CStringW& /*oldJid*/,
                                  const Hux::CStringW& /*newJid*/) {}
  // The message store began to refuse writes (taken 0), or takes them again and holds what it refused (taken 1,
  // with how many messages came again from the server's archive meanwhile). Each change is told once.
  virtual void OnStoreWritesChanged(int32_t /*taken*/, int32_t /*fetchedAgain*/) {}
  virtual void OnGroupEvent37(const Hux::CStringW& roomJid, const Hux::CStringW& roomName, const Hux::Time& time) = 0;
  virtual void OnGroupEvent38(int32_t code, const Hux::CStringW& accountJid, const Hux::CStringW& roomJid,
                              const Hux::CStringW& roomName, const Hux::Time& time) = 0;
  virtual void OnGroupEvent39(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                              const std::vector<Hux::CStringW>& jids, const Hux::Time& time) = 0;
  virtual void OnGroupEvent41(const Hux::CStringW& roomJid) = 0;
  virtual void OnGiphySearchResult(const GiphyReplyRecord& reply) = 0;
  virtual void OnGiphyInfoResult(const GiphyReplyRecord& reply) = 0;
  virtual void OnGiphyPictureReady(const GiphyPictureRecord& picture) = 0;
  // Roster and contact-group changes.
  virtual void OnRosterGroupAdded(const Hux::CStringW& groupId) = 0;
  virtual void OnRosterGroupUpdated(const Hux::CStringW& groupId) = 0;
  virtual void OnBuddyAddedToGroup(const Hux::CStringW& groupId, const std::vector<Hux::CStringW>& jids) = 0;
  virtual void OnBuddyRemovedFromGroup(const Hux::CStringW& groupId, const std::vector<Hux::CStringW>& jids) = 0;
  virtual void OnGroupBuddiesSynced(const std::vector<GroupBuddyChangeSet>& changes, int32_t final) = 0;
  // A buddy's profile changed; an empty JID stands for many buddies at once.
  virtual void OnBuddyInfoChanged(const Hux::CStringW& jid) = 0;
  virtual void OnBuddyAddedToGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& groupIds) = 0;
  // Every login outcome of the XMPP session.
  virtual void OnXmppLoggedIn(int32_t code) = 0;
  virtual void OnSubscriptionNotice(int32_t kind, const Hux::CStringW& jid) = 0;
  // A stored message changed on the server's word.
  virtual void OnMessageUpdated(const Hux::CStringW& sessionId, const Hux::CStringW& localId) = 0;
  // A message of the user's was stored in a session the list already shows.
  virtual void OnLocalMessageAdded(const Hux::CStringW& sessionId) = 0;
  // A picture or file shared again was acknowledged (result 0) or not sent (-1).
  virtual void OnPictureMessageInfo(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId,
                                    const Hux::CStringW& messageId, int32_t result) = 0;
  virtual void OnFileMessageInfo(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId,
                                 const Hux::CStringW& messageId, const Hux::CStringW& shareTextA,
                                 const Hux::CStringW& shareTextB, int32_t result) = 0;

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
  virtual void OnBuddyInfoChangedEx(const Hux::CStringW& jid, int32_t result) = 0;
  virtual void OnBuddyInfoText(const Hux::CStringW& jid) = 0;
  // A contact search answered: for a search by key (A) or by text (B), with the answer's total.
  virtual void OnSearchResultA(const Hux::CStringW& key, int32_t total) = 0;
  virtual void OnSearchResultB(const Hux::CStringW& text, int32_t total) = 0;
  // A contact search by text went out to the host's web service.
  virtual void OnBuddySearchDone(const Hux::CStringW& /*text*/) {}

  // Friend requests, the user's own presence and friend-list changes; a UI that shows none of them keeps the
  // empty bodies.
  virtual void OnSubscriptionRequest(const Hux::CStringW& /*jid*/, const Hux::CStringW& /*message*/) {}
  virtual void OnSubscriptionAccepted(const Hux::CStringW& /*jid*/) {}
  virtual void OnSubscriptionRemoved(const Hux::CStringW& /*jid*/) {}
  virtual void OnBuddyStateFromApp(const Hux::CStringW& /*email*/, int32_t /*result*/) {}
  virtual void OnMyPresenceChanged(int32_t /*state*/, const Hux::CStringW& /*text*/) {}
  virtual void OnBuddyAddedToFriends(const Hux::CStringW& /*jid*/, int32_t /*value*/, const Hux::CStringW& /*groupId*/) {}
  virtual void OnConnectionStateChanged(int32_t /*state*/) {}
  virtual void OnBuddyProfileChanged(const Hux::CStringW& /*jid*/) {}
  virtual void OnUserProfileFetched(const UserProfileUIRecord& /*record*/) {}
  virtual void OnBuddiesPresenceChangedEx(const std::vector<Hux::CStringW>& /*updated*/,
                                          const std::vector<Hux::CStringW>& /*unanswered*/) {}
  // Automatic work on files ended (0 done, 5003 given up, -1 failed or key refused): a message's picture
  // preview, and a listed file's preview.
  virtual void OnAutoRequestEvent(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/,
                                  int32_t /*code*/) {}
  // The marked-unread messages of every session are known (the first marks event).
  virtual void OnMarkedUnreadLoaded() {}
  // An encrypted message changed its decryption state (7 decrypted, 8 failed, 11 no key now, 13 key asked;
  // a stored one parked 7 s or more without its key turns 11).
  virtual void OnE2EMessageEvent(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/,
                                 int32_t /*state*/) {}
  // A session key's state changed, as the end-to-end context reports it.
  virtual void OnE2EEvent94(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*keyId*/, int32_t /*state*/,
                            int32_t /*code*/) {}
  virtual void OnAutoDownloadDone(const Hux::CStringW& /*requestId*/, const Hux::CStringW& /*webFileId*/,
                                  int32_t /*code*/) {}
  // Transfer progress of a message's file (A: a stalled download, B: a stalled upload), of a transfer known by its
  // request id only (C), of a file-list download (B-list) and upload (D); stalls of the others (C, D, E).
  virtual void OnTransferProgress(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/,
                                  int32_t /*percent*/, uint32_t /*done*/, uint32_t /*speed*/) {}
  virtual void OnTransferProgressB(const Hux::CStringW& /*requestId*/, const Hux::CStringW& /*webFileId*/,
                                   int32_t /*percent*/, uint32_t /*done*/, uint32_t /*speed*/) {}
  virtual void OnTransferProgressC(const Hux::CStringW& /*requestId*/, int32_t /*percent*/, uint32_t /*done*/,
                                   uint32_t /*speed*/) {}
  virtual void OnTransferProgressD(const Hux::CStringW& /*requestId*/, int32_t /*percent*/, uint32_t /*done*/,
                                   uint32_t /*speed*/) {}
  virtual void OnTransferEventA(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/) {}
  virtual void OnTransferEventB(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/) {}
  virtual void OnTransferEventC(const Hux::CStringW& /*requestId*/, const Hux::CStringW& /*webFileId*/) {}
  virtual void OnTransferEventD(const Hux::CStringW& /*requestId*/) {}
  virtual void OnTransferEventE(const Hux::CStringW& /*requestId*/) {}
  // A file-information notice renamed a stored file, or changed or removed its shares.
  virtual void OnFileInfoRecord(const Hux::CStringW& /*webFileId*/) {}
  virtual void OnFileInfoRecordEx(const FileInfoNoticeRecord& /*record*/) {}
  // A file-information sync ended (code 0 with the web file ids of the answer, else the error and none): all
  // files (A), a group's files (B), the files of an owner (C), the files shared with the user (D); `anchor`
  // is the request's (milliseconds). One file's information arrived for a kind-20 (E) or kind-21 (F) request.
  virtual void OnFileInfoEventA(const Hux::CStringW& /*requestId*/, int32_t /*code*/,
                                const std::vector<Hux::CStringW>& /*webFileIds*/, int64_t /*anchor*/) {}
  virtual void OnFileInfoEventB(const Hux::CStringW& /*requestId*/, const Hux::CStringW& /*groupId*/,
                                int32_t /*code*/, const std::vector<Hux::CStringW>& /*webFileIds*/,
                                int64_t /*anchor*/) {}
  virtual void OnFileInfoEventC(const Hux::CStringW& /*requestId*/, int32_t /*code*/,
                                const std::vector<Hux::CStringW>& /*webFileIds*/, int64_t /*anchor*/) {}
  virtual void OnFileInfoEventD(const Hux::CStringW& /*requestId*/, int32_t /*code*/,
                                const std::vector<Hux::CStringW>& /*webFileIds*/, int64_t /*anchor*/) {}
  virtual void OnFileInfoEventE(const Hux::CStringW& /*webFileId*/) {}
  virtual void OnFileInfoEventF(const Hux::CStringW& /*webFileId*/) {}
  // The web service's answers to the messenger's file requests, its two values passed on unchanged: a
  // file's new name; a file search's files (code -1 when the answer brought none); a file-content query's.
  virtual void OnFileInfoFromApp(int32_t /*b*/, const Hux::CStringW& /*a*/, const Hux::CStringW& /*webFileId*/,
                                 const Hux::CStringW& /*newName*/) {}
  virtual void OnFileQueryResult(const Hux::CStringW& /*a*/, int32_t /*code*/, const WebFileShareList& /*list*/) {}
  virtual void OnFileQueryResultEx(const Hux::CStringW& /*a*/, int32_t /*code*/, const WebFileList& /*list*/) {}

  // Message updates and extension updates of the user's (success 1) or their loss (0), and updates
  // received from others (1); session signals acknowledged or lost.
  virtual void OnMessageUpdate(const MessageUpdateNotice& /*notice*/, int32_t /*success*/) {}
  virtual void OnMessageExtensionUpdate(const ExtensionUpdateNotice& /*notice*/, int32_t /*success*/) {}
  virtual void OnMessageTextEvent(const Hux::CStringW& /*stanzaId*/, int32_t /*success*/) {}
  virtual void OnMeetingInvitationChanged(const InvitationChangeNotice& /*notice*/) {}
  virtual void OnGroupMembersChanged(int32_t /*kind*/, const Hux::CStringW& /*actorJid*/,
                                     const Hux::CStringW& /*groupJid*/, const MemberPairList& /*members*/,
                                     const Hux::Time& /*time*/, const MemberPairList& /*notAdded*/) {}
  virtual void OnGroupMemberEvent(int32_t /*code*/, const Hux::CStringW& /*actorJid*/,
                                  const Hux::CStringW& /*groupJid*/, const Hux::CStringW& /*memberJid*/,
                                  const Hux::Time& /*time*/) {}
  virtual void OnGroupMembersEvent(int32_t /*code*/, const Hux::CStringW& /*actorJid*/,
                                   const Hux::CStringW& /*groupJid*/, const MemberPairList& /*members*/,
                                   const Hux::Time& /*time*/) {}
  virtual void OnMarkUnreadSessionsChanged() {}
  // The session marks as the server keeps them arrived; marks were added, or removed, on the server's word.
  virtual void OnSessionMarksFetched() {}
  virtual void OnSessionMarksChanged(const std::vector<Hux::CStringW>& /*added*/) {}
  virtual void OnSessionMarksChangedEx(const std::vector<Hux::CStringW>& /*removed*/) {}

  // History: a web history query answered for one session (the message ids stored, none on failure), a
  // marked-unread query's session is in, a history request's result or its loss (code 10), and files of a session whose key result arrived.
  virtual void OnHistoryQueryDone(int32_t /*code*/, const Hux::CStringW& /*requestId*/,
                                  const Hux::CStringW& /*sessionId*/, const std::set<Hux::CStringW>& /*messageIds*/) {}
  virtual void OnMarkUnreadQueryDone(const Hux::CStringW& /*requestId*/, int32_t /*result*/,
                                     const Hux::CStringW& /*sessionId*/,
                                     const std::vector<Hux::CStringW>& /*messageIds*/) {}
  virtual void OnDataSyncEvent(const Hux::CStringW& /*requestId*/, const HistoryRequestParam& /*record*/,
                               int32_t /*code*/, int32_t /*count*/) {}
  virtual void OnE2EFileDecrypted(const Hux::CStringW& /*sessionId*/,
                                  const std::vector<Hux::CStringW>& /*localIds*/) {}

 protected:
  ~IKeluMessengerUISink() = default;
};

}  // namespace ns_kelu_messager

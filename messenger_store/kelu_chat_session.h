#pragma once
// One conversation: a one-to-one chat with a buddy or a group chat. It keeps the summary (last message,
// unread count, read marker) and the window of loaded message ids, oldest first. It owns no message:
// messages live in the data store's cache and are reached through the container interfaces; the network,
// files, history and the user interface are reached through the chat-session sink. The data store owns
// the sessions; others hold plain pointers until the store deletes the session (removal, sign-out).

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger_store/contact_weight.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/loaded_id_window.h"

namespace ns_kelu_messager {

class CKeluGroup;
class IKeluBuddyContainer;
class IKeluBuddyExt;
class IKeluChatSessionSink;
class IKeluGroupContainer;
class IKeluMessageContainer;
class IKeluUnreadDataAdaptor;

class IKeluChatSession {
 public:
  virtual Hux::CStringW GetSessionId() const = 0;
  virtual int IsGroup() const = 0;
  virtual IKeluBuddyExt* GetSessionBuddy() = 0;
  virtual CKeluGroup* GetSessionGroup() = 0;
  virtual CKeluMessage* GetLastMessage() = 0;
  virtual int GetLoadedMessageCount() const = 0;
  virtual int GetUnreadCount() const = 0;
  virtual int MarkAllRead() = 0;
  virtual int HasMoreMessages() const = 0;
  virtual int QueryHistoryState(int64_t* syncedStartMs) = 0;
  virtual int HasUnreadMentionOfMe() = 0;
  virtual int HasUnreadMentionOfAll() = 0;
  virtual int LastUnreadMentionsMe() = 0;
  virtual int LastUnreadMentionsAll() = 0;
  virtual int LastMessageMentionsAll() = 0;
  virtual int LastMessageMentionsMe() = 0;
  virtual int LoadLatestMessages(std::vector<CKeluMessage*>& out) = 0;
  virtual CKeluMessage* GetOrLoadMessage(const Hux::CStringW& messageId) = 0;
  virtual CKeluMessage* FindMessageByTime(int64_t serverTimeMs) = 0;
  virtual int GetMessages(std::vector<CKeluMessage*>& out, int offset, int count, int reload, int64_t* outTimeMs) = 0;
  virtual int PrepareMessageFile(const Hux::CStringW& localId) = 0;
  virtual int64_t GetReadMarker() const = 0;
  virtual int RetryMessage(const Hux::CStringW& localId, const Hux::CStringW& e2eWireText) = 0;
  virtual int RetryGiphyMessage(const Hux::CStringW& localId) = 0;
  virtual int RetryE2EPictureMessage(const Hux::CStringW& localId, const Hux::CStringW& e2eWireText,
                                     const Hux::CStringA& preview) = 0;
  virtual int DownloadMessageFile(Hux::CStringW localId, Hux::CStringW localPath) = 0;
  virtual int SendChatState(int state) = 0;
  virtual int UpdateMessage(const Hux::CStringW& messageId, int value) = 0;
  virtual int SendExtensionUpdate(const Hux::CStringW& messageId) = 0;
  virtual int DeleteMessage(const Hux::CStringW& localId) = 0;
  virtual int DeleteMessageSilently(const Hux::CStringW& localId) = 0;
  virtual CKeluMessage* GetLoadedMessageAt(int index) = 0;
  virtual CKeluMessage* GetCachedMessage(const Hux::CStringW& localId) = 0;
  virtual CKeluMessage* FindMessageById(const Hux::CStringW& messageId) = 0;
  virtual int ReadCounterA(int64_t value) = 0;
  virtual int ReadCounterB(int64_t value) = 0;
  virtual int SendSignal(const Hux::CStringW& text, const Hux::CStringW& a, const Hux::CStringW& b) = 0;
  virtual int MarkMessageUnread(const Hux::CStringW& messageId) = 0;
  virtual int UnmarkMessageUnread(const Hux::CStringW& messageId) = 0;
  virtual int MarkMessageUnreadByTime(int64_t serverTimeMs) = 0;
  virtual int UnmarkMessageUnreadByTime(int64_t serverTimeMs) = 0;
  virtual int ClearMarkedUnread() = 0;
  virtual int CountMarkedUnread() = 0;
  virtual int GetMarkedUnreadTimes(std::set<int64_t>& out) = 0;
  virtual int IsMessageMarkedUnread(const Hux::CStringW& messageId) = 0;
  virtual int QueryMarkedUnreadMessages(int64_t a, int64_t b, int64_t c, int64_t d, Hux::CStringW& outRequestId) = 0;

 protected:
  ~IKeluChatSession() = default;
};

class CKeluChatSession : public IKeluChatSession, public IKeluMessageEventListener {
 public:
  // Fewest ids asked of the store per load of older messages.
  static constexpr int kMinPageLoad = 100;
  // Marking everything read first pages this many of the newest messages in.
  static constexpr int kMarkAllReadPage = 200;

  CKeluChatSession(IKeluBuddyContainer* buddies, IKeluGroupContainer* groups, IKeluMessageContainer* messages,
                   IKeluChatSessionSink* sink);
  virtual ~CKeluChatSession();
  CKeluChatSession(const CKeluChatSession&) = delete;
  CKeluChatSession& operator=(const CKeluChatSession&) = delete;

  // IKeluChatSession
  Hux::CStringW GetSessionId() const override { return sessionId_; }
  int IsGroup() const override { return isGroup_; }
  IKeluBuddyExt* GetSessionBuddy() override;
  CKeluGroup* GetSessionGroup() override;
  CKeluMessage* GetLastMessage() override;
  int GetLoadedMessageCount() const override { return static_cast<int>(Loaded().size()); }
  int GetUnreadCount() const override { return unreadCount_; }
  int MarkAllRead() override;
  int HasMoreMessages() const override { return hasMore_; }
  int QueryHistoryState(int64_t* syncedStartMs) override;
  int HasUnreadMentionOfMe() override;
  int HasUnreadMentionOfAll() override;
  int LastUnreadMentionsMe() override;
  int LastUnreadMentionsAll() override;
  int LastMessageMentionsAll() override;
  int LastMessageMentionsMe() override;
  int LoadLatestMessages(std::vector<CKeluMessage*>& out) override;
  CKeluMessage* GetOrLoadMessage(const Hux::CStringW& messageId) override;
  CKeluMessage* FindMessageByTime(int64_t serverTimeMs) override;
  int GetMessages(std::vector<CKeluMessage*>& out, int offset, int count, int reload, int64_t* outTimeMs) override;
  int PrepareMessageFile(const Hux::CStringW& localId) override;
  int64_t GetReadMarker() const override { return readMarker_; }
  int RetryMessage(const Hux::CStringW& localId, const Hux::CStringW& e2eWireText) override;
  int RetryGiphyMessage(const Hux::CStringW& localId) override;
  int RetryE2EPictureMessage(const Hux::CStringW& localId, const Hux::CStringW& e2eWireText,
                             const Hux::CStringA& preview) override;
  int DownloadMessageFile(Hux::CStringW localId, Hux::CStringW localPath) override;
  int SendChatState(int state) override;
  int UpdateMessage(const Hux::CStringW& messageId, int value) override;
  int SendExtensionUpdate(const Hux::CStringW& messageId) override;
  int DeleteMessage(const Hux::CStringW& localId) override { return DeleteMessageImpl(localId, true); }
  int DeleteMessageSilently(const Hux::CStringW& localId) override { return DeleteMessageImpl(localId, false); }
  CKeluMessage* GetLoadedMessageAt(int index) override;
  CKeluMessage* GetCachedMessage(const Hux::CStringW& localId) override;
  CKeluMessage* FindMessageById(const Hux::CStringW& messageId) override;
  int ReadCounterA(int64_t value) override;
  int ReadCounterB(int64_t value) override;
  int SendSignal(const Hux::CStringW& text, const Hux::CStringW& a, const Hux::CStringW& b) override;
  int MarkMessageUnread(const Hux::CStringW& messageId) override;
  int UnmarkMessageUnread(const Hux::CStringW& messageId) override;
  int MarkMessageUnreadByTime(int64_t serverTimeMs) override;
  int UnmarkMessageUnreadByTime(int64_t serverTimeMs) override;
  int ClearMarkedUnread() override;
  int CountMarkedUnread() override;
  int GetMarkedUnreadTimes(std::set<int64_t>& out) override;
  int IsMessageMarkedUnread(const Hux::CStringW& messageId) override;
  int QueryMarkedUnreadMessages(int64_t a, int64_t b, int64_t c, int64_t d, Hux::CStringW& outRequestId) override;

  // IKeluMessageEventListener
  void OnMessageRead(CKeluMessage* message) override;
  void OnAttachmentChanged(IKeluFile* attachment) override;
  const Hux::CStringW& GetListenerSessionId() override { return sessionId_; }
  // For the store's look-ups over every session: no copy per comparison.
  const Hux::CStringW& SessionIdRef() const { return sessionId_; }
  // Where its container keeps this session's messages (see MessageCacheHint).
  MessageCacheHint& CacheHint() { return cacheHint_; }
  // Where this chat's peer (its id) was last found among the contact weights; forgotten when the id changes.
  ContactWeightHint& WeightHint() { return weightHint_; }

  // Used by the data store.
  void SetBuddySession(Hux::CStringW id) {
    SetSessionId(std::move(id));
    isGroup_ = 0;
  }
  void SetGroupSession(Hux::CStringW id) {
    SetSessionId(std::move(id));
    isGroup_ = 1;
  }
  void SetUnreadCount(int count) { unreadCount_ = count; }
  void SetLastMessageId(Hux::CStringW id) { lastMessageId_ = std::move(id); }
  const Hux::CStringW& GetLastMessageId() const { return lastMessageId_; }
  void SetLastTime(Hux::Time time) { lastTime_ = time; }
  Hux::Time GetLastMessageTime() const { return lastTime_; }
  void SetReadMarker(int64_t marker) { readMarker_ = marker; }
  // The store's stamp of this session's last row save still to be written (0: none is due).
  uint64_t RowSaveDue() const { return rowSaveDue_; }
  void SetRowSaveDue(uint64_t order) { rowSaveDue_ = order; }
  std::vector<Hux::CStringW> GetLoadedIds() const { return Loaded().Ids(); }
  // Whether the id is in the window, without a walk of it for a row id.
  bool IsLoaded(const Hux::CStringW& localId) const { return Loaded().Contains(localId); }
  void ResetContent();
  // What adding a message changes, kept by the store so that a message whose commit failed is forgotten.
  struct Summary {
    Hux::CStringW lastMessageId;
    Hux::Time lastTime;
    int32_t unreadCount = 0;
  };
  Summary GetSummary() const { return {lastMessageId_, lastTime_, unreadCount_}; }
  // Takes the id out of the window and puts the summary back as it was before the message came.
  void ForgetMessage(const Hux::CStringW& localId, const Summary& before);
  void AddMessage(CKeluMessage* message, int notify);
  void InsertHistoryMessage(CKeluMessage* message);
  void UpdateReadMarker(int64_t marker, int rearm, int* changed, int64_t* previous);
  CKeluMessage* FindMessage(const Hux::CStringW& messageId);
  void ApplyDecryptResult(const Hux::CStringW& jid, const Hux::CStringW& messageId, int code,
                          CKeluMessage** outMessage);
  void CollectKeyWaitingMessages(const Hux::CStringW& keyId, std::vector<CKeluMessage*>& out);
  void CollectMessagesOfKey(const Hux::CStringW& keyId, std::vector<CKeluMessage*>& out);
  bool MatchesGroupName(const Hux::CStringW& keyword);
  bool MatchesKeyword(const Hux::CStringW& keyword);

 private:
  void SetSessionId(Hux::CStringW id) {
    sessionId_ = std::move(id);
    weightHint_ = {};
  }
  int DeleteMessageImpl(const Hux::CStringW& localId, bool notify);
  // With `keep`, every message paged is kept for the user interface, by the id the window holds: asking the
  // message its id would read each message, spread over the heap, once more.
  int Page(std::vector<CKeluMessage*>& out, int offset, int count, int reload, int64_t* outTimeMs, bool keep = false);
  void AppendLoadedId(const Hux::CStringW& localId);
  void RemoveLoadedId(const Hux::CStringW& localId);
  void ClearLoadedIds();
  // Loads up to n (at least kMinPageLoad) ids older than the oldest loaded one.
  bool LoadOlderIds(int n);
  // The cached messages of the page [offset, offset + count) counted from the newest.
  void InsertByTime(const Hux::CStringW& localId, Hux::Time time);
  // With the store behind the cache; PeekMessage only what is in memory, for walks over every loaded id.
  CKeluMessage* MessageOfId(const Hux::CStringW& localId);
  CKeluMessage* PeekMessage(const Hux::CStringW& localId);
  // GetMessages, keeping the page for the user interface only with `keep`.
  int OpenAndPage(std::vector<CKeluMessage*>& out, int offset, int count, int reload, int64_t* outTimeMs,
                  bool keep = false);
  int MarkByMessage(CKeluMessage* message, bool mark);
  IKeluUnreadDataAdaptor* Adaptor();
  bool HasUnreadMentionOf(const Hux::CStringW& mention);
  bool LastMentions(const Hux::CStringW& mention, bool unreadOnly);
  Hux::CStringW MyJid();
  Hux::CStringW AllMembersMention() const;

  // A large account holds thousands of sessions, all built at sign-in: the members are ordered so that no
  // padding is left between them, and the four flags take a byte each.
  Hux::CStringW sessionId_;
  Hux::CStringW lastMessageId_;
  Hux::Time lastTime_;
  int64_t readMarker_ = 0;
  uint64_t rowSaveDue_ = 0;
  // Oldest first; not made while the session has no message loaded: most of a large account's sessions never
  // load one, and each would carry the window's members.
  std::unique_ptr<LoadedIdWindow> loadedIds_;
  const LoadedIdWindow& Loaded() const;
  LoadedIdWindow& LoadedForWrite();
  IKeluBuddyContainer* buddies_ = nullptr;
  IKeluGroupContainer* groups_ = nullptr;
  IKeluMessageContainer* messages_ = nullptr;
  MessageCacheHint cacheHint_;
  ContactWeightHint weightHint_;
  IKeluChatSessionSink* sink_ = nullptr;
  int32_t unreadCount_ = 0;
  int8_t isGroup_ = 0;
  int8_t hasMore_ = 1;
  int8_t firstPagePending_ = 1;
  int8_t opened_ = 0;
};

}  // namespace ns_kelu_messager

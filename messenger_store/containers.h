#pragma once
// The data store's look-ups as the model objects reach them. The store implements every one; a model
// keeps plain pointers to them (any may be null) and never owns them.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class CKeluChatSession;
class CKeluGroup;
class CKeluMessage;
class IKeluBuddyExt;
class IKeluFile;

class IKeluBuddyContainer {
 public:
  virtual Hux::CStringW GetMyJid() = 0;
  // The signed-in user's own jid yields the signed-in user's object, or null with excludeMe set.
  virtual IKeluBuddyExt* GetBuddy(const Hux::CStringW& jid, int excludeMe) = 0;
  virtual IKeluBuddyExt* FindBuddyByEmail(const Hux::CStringW& email) = 0;
  virtual IKeluBuddyExt* FindBuddyByPhone(const Hux::CStringW& phone) = 0;
  virtual IKeluBuddyExt* GetMyself() = 0;
  virtual int SetBuddyDeviceListVersion(IKeluBuddyExt* buddy, const Hux::CStringW& version, int save) = 0;

 protected:
  ~IKeluBuddyContainer() = default;
};

class IKeluGroupContainer {
 public:
  virtual CKeluGroup* FindGroupAdapter(const Hux::CStringW& jid) = 0;

 protected:
  ~IKeluGroupContainer() = default;
};

class IKeluChatSessionContainer {
 public:
  virtual ~IKeluChatSessionContainer() = default;
  virtual CKeluChatSession* FindSessionAdapter(const Hux::CStringW& sessionId) = 0;
  virtual CKeluChatSession* GetOrCreateSessionAdapter(const Hux::CStringW& sessionId, int* created) = 0;
  virtual void SortSessionsAdapter() = 0;
};

class SessionMessageCache;

// Where a session's messages were last found in their container, kept by the session: with many chats, finding a
// session's cache by its id misses the processor's caches on every message. Good while `generation` is the
// container's: a cache dropped or moved to another id changes it.
struct MessageCacheHint {
  SessionMessageCache* cache = nullptr;
  uint64_t generation = 0;
};

// Direction of a message page load.
constexpr int kLoadOlderMessages = 0;

class IKeluMessageContainer {
 public:
  virtual CKeluMessage* GetCachedMessageAdapter(const Hux::CStringW& sessionId, const Hux::CStringW& localId) = 0;
  virtual CKeluMessage* FindMessageAdapter(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) = 0;
  // The message when it is in memory now; a walk over many ids reads nothing from the store.
  virtual CKeluMessage* PeekCachedMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
    return GetCachedMessageAdapter(sessionId, localId);
  }
  // The user interface holds the message: it stays in memory until it is deleted or its session cleared.
  virtual void KeepMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
    (void)sessionId, (void)localId;
  }
  virtual int DeleteMessageByRowId(const Hux::CStringW& sessionId, const Hux::CStringW& localId) = 0;
  virtual int IsMessageStored(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) = 0;
  virtual int SaveMessage(CKeluMessage* message) = 0;
  virtual int SaveAttachment(IKeluFile* file) = 0;
  // Up to count local ids older than anchorSeconds (0: the newest), oldest first.
  virtual int LoadMessagePage(const Hux::CStringW& sessionId, std::vector<Hux::CStringW>& outLocalIds, int count,
                              int64_t anchorSeconds, int direction) = 0;
  virtual CKeluMessage* GetOrLoadMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) = 0;
  // The same, for the session whose `hint` it is.
  virtual CKeluMessage* GetOrLoadMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                         MessageCacheHint& hint) {
    (void)hint;
    return GetOrLoadMessage(sessionId, messageId);
  }
  virtual CKeluMessage* FindMessageByServerTime(const Hux::CStringW& sessionId, int64_t serverTimeMs) = 0;
  virtual int SetStoredMessageState(const Hux::CStringW& sessionId, const Hux::CStringW& messageId, int state) = 0;
  virtual int ReadMessageCounterA(const Hux::CStringW& sessionId, int64_t value) = 0;
  virtual int ReadMessageCounterB(const Hux::CStringW& sessionId, int64_t value) = 0;

 protected:
  ~IKeluMessageContainer() = default;
};

}  // namespace ns_kelu_messager

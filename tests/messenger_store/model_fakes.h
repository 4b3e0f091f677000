/*
 * Lets the model classes run in tests without a database, a server or a signed-in account. The
 * stores own their objects through unique_ptr in maps and hand out raw pointers, which stay good
 * until the entry is replaced or erased or the store goes away. Tests steer the doubles by setting
 * public fields before a call, and read counters and recorded arguments from such fields
 * afterwards. Methods without such a field give a fixed answer. The attachment double also
 * registers itself as the shared access in its constructor, so it has to exist before model code
 * asks about a file.
 */
#pragma once
// Doubles for the model tests: the data store's containers, the messenger core's session sink, the chat
// files' attachment access and the application's messenger utility.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger_store/messager_util.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_attachment.h"

namespace model_test {

using namespace ns_kelu_messager;

// Buddies by jid plus the signed-in user's jid; groups by jid.
class FakeBuddyStore : public IKeluBuddyContainer, public IKeluGroupContainer {
 public:
  // The jid doubles as the email address. Adding a jid a second time replaces the map entry and
  // destroys the earlier buddy, so pointers returned for it before must not be used any more.
  CKeluBuddy* Add(const Hux::CStringW& jid, const Hux::CStringW& first = {}, const Hux::CStringW& last = {}) {
    auto buddy = std::make_unique<CKeluBuddy>(nullptr);
    buddy->SetJidAndEmail(jid, jid);
    buddy->SetFirstName(first);
    buddy->SetLastName(last);
    // Taken before the move below, because the unique_ptr is null once the map owns the buddy.
    CKeluBuddy* raw = buddy.get();
    buddies[jid] = std::move(buddy);
    return raw;
  }
  // The group gets a pointer to this store, so the store must stay at its address while its groups
  // live. As with buddies, a repeated jid destroys the group made before.
  CKeluGroup* AddGroup(const Hux::CStringW& jid) {
    groups[jid] = std::make_unique<CKeluGroup>(jid, this);
    return groups[jid].get();
  }

  Hux::CStringW GetMyJid() override { return myJid; }
  // The user's own jid is settled first and never reaches the map: a buddy added under myJid is
  // not found here. A nonzero excludeMe hides the user, otherwise the answer is `myself`, which is
  // null until a test sets it.
  IKeluBuddyExt* GetBuddy(const Hux::CStringW& jid, int excludeMe) override {
    if (jid == myJid) return excludeMe ? nullptr : myself;
    auto it = buddies.find(jid);
    return it == buddies.end() ? nullptr : it->second.get();
  }
  IKeluBuddyExt* FindBuddyByEmail(const Hux::CStringW&) override { return nullptr; }
  IKeluBuddyExt* FindBuddyByPhone(const Hux::CStringW&) override { return nullptr; }
  IKeluBuddyExt* GetMyself() override { return myself; }
  int SetBuddyDeviceListVersion(IKeluBuddyExt*, const Hux::CStringW&, int) override { return 0; }
  // Uses find rather than operator[], which would leave an empty entry behind for each unknown
  // jid.
  CKeluGroup* FindGroupAdapter(const Hux::CStringW& jid) override {
    auto it = groups.find(jid);
    return it == groups.end() ? nullptr : it->second.get();
  }

  Hux::CStringW myJid = u"me@kelu.test";
  // Not owned: the test keeps the object alive as long as the store may hand it out.
  IKeluBuddyExt* myself = nullptr;
  std::map<Hux::CStringW, std::unique_ptr<CKeluBuddy>> buddies;
  // Declared after the buddies and therefore destroyed before them.
  std::map<Hux::CStringW, std::unique_ptr<CKeluGroup>> groups;
};

// Messages of one session stored by local id; times one second apart unless given.
class FakeMessageStore : public IKeluMessageContainer {
 public:
  // Adds a stored message with local id n and time base + n seconds.
  CKeluMessage* Store(int n, CKeluChatSession* session, int read = 1, int64_t seconds = -1) {
    // The number gives both ids: n = 5 makes local id "5" and message id "m5". Each n should be
    // stored once, since a second time lists the id twice in `order` while `cache` keeps only the
    // newer message.
    Hux::CStringW id = Hux::IntToStringW(n);
    // Without a session the message carries an empty session id and a null session pointer.
    auto message = std::make_unique<CKeluMessage>(session ? session->GetSessionId() : Hux::CStringW(), session,
                                                  nullptr);
    message->SetLocalId(id);
    message->SetMessageId(Hux::CStringW(u"m") + id);
    message->SetContentType(0);
    message->SetReadDirect(read);
    // Zero counts as a given time; only a negative value selects the default. For n = 5 that is
    // 1700000005.
    int64_t t = seconds >= 0 ? seconds : 1700000000 + n;
    message->SetTime(Hux::Time::FromTimeT(static_cast<time_t>(t)));
    // The server time is text in milliseconds, so 1700000005 seconds becomes "1700000005000" and
    // both times name the same moment.
    message->SetServerTimeText(Hux::Int64ToStringW(t * 1000));
    CKeluMessage* raw = message.get();
    // `order` and `cache` change together here and in DeleteMessageByRowId. LoadMessagePage relies
    // on it: it dereferences the cache entry of each id in `order`.
    order.push_back(id);
    cache[id] = std::move(message);
    return raw;
  }

  // The session id is ignored, so local ids must differ across all sessions that share one store.
  CKeluMessage* GetCachedMessageAdapter(const Hux::CStringW&, const Hux::CStringW& localId) override {
    auto it = cache.find(localId);
    return it == cache.end() ? nullptr : it->second.get();
  }
  // The cache is keyed by local id, so a message id needs a walk over all entries. Here too the
  // session plays no part.
  CKeluMessage* FindMessageAdapter(const Hux::CStringW&, const Hux::CStringW& messageId) override {
    for (auto& [id, message] : cache)
      if (message->GetMessageId() == messageId) return message.get();
    return nullptr;
  }
  // The call is counted even when the id is unknown. A found message is gone afterwards whatever
  // is returned: with deleteResult set to 0 the caller sees a failure although the fake has
  // dropped the entry.
  int DeleteMessageByRowId(const Hux::CStringW&, const Hux::CStringW& localId) override {
    ++deletes;
    order.erase(std::remove(order.begin(), order.end(), localId), order.end());
    return cache.erase(localId) ? deleteResult : 0;
  }
  int IsMessageStored(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  // Returns the running count, which is nonzero from the first call on and so also reads as
  // success.
  int SaveMessage(CKeluMessage*) override { return ++saves; }
  int SaveAttachment(IKeluFile*) override { return ++attachmentSaves; }
  // Older than the anchor in whole seconds, oldest first; order is the store's time order.
  int LoadMessagePage(const Hux::CStringW&, std::vector<Hux::CStringW>& out, int count, int64_t anchorSeconds,
                      int) override {
    // Recorded before any filtering, so a request that finds nothing shows up as well.
    pageRequests.push_back({count, anchorSeconds});
    std::vector<Hux::CStringW> older;
    // Walks in the order of storing and does not sort. A test that passes its own times must store
    // the messages oldest first for the page to come out in time order.
    for (const auto& id : order) {
      int64_t t = cache[id]->GetTime().ToTimeT();
      // An anchor of 0 means no anchor, so every message qualifies. With messages 1 to 9 at their
      // default times and anchor 1700000005, an overlap of 0 gives ids 1 to 4 and an overlap of 1
      // also gives 5.
      if (anchorSeconds == 0 || t < anchorSeconds + boundaryOverlap) older.push_back(id);
    }
    // The page is the newest end of the older messages: from ids 1 to 4 with count 2 it takes 3
    // and 4. A negative count becomes a huge size_t, so the minimum is then the whole list.
    size_t take = std::min<size_t>(older.size(), static_cast<size_t>(count));
    // Replaces whatever the caller had in `out`, also when the page is empty.
    out.assign(older.end() - static_cast<long>(take), older.end());
    return 1;
  }
  // Nothing is ever loaded: a message that is not in the cache gives null.
  CKeluMessage* GetOrLoadMessage(const Hux::CStringW& s, const Hux::CStringW& m) override {
    return FindMessageAdapter(s, m);
  }
  // Needs the exact millisecond. If several messages share it, the first by local id text wins,
  // where "10" sorts before "2".
  CKeluMessage* FindMessageByServerTime(const Hux::CStringW&, int64_t ms) override {
    for (auto& [id, message] : cache)
      if (message->GetServerTimeMs() == ms) return message.get();
    return nullptr;
  }
  // Only notes the state under the message id, a later one replacing the earlier. The cached
  // message itself is left unchanged, so tests look in storedStates.
  int SetStoredMessageState(const Hux::CStringW&, const Hux::CStringW& messageId, int state) override {
    storedStates[messageId] = state;
    return 1;
  }
  int ReadMessageCounterA(const Hux::CStringW&, int64_t) override { return 0; }
  int ReadMessageCounterB(const Hux::CStringW&, int64_t) override { return 0; }

  struct PageRequest {
    int count;
    int64_t anchor;
  };
  std::map<Hux::CStringW, std::unique_ptr<CKeluMessage>> cache;
  std::vector<Hux::CStringW> order;
  // One entry per LoadMessagePage call, in call order.
  std::vector<PageRequest> pageRequests;
  std::map<Hux::CStringW, int> storedStates;
  int boundaryOverlap = 0;  // 1 also returns messages of the anchor's own second
  int deletes = 0;
  int saves = 0;
  int attachmentSaves = 0;
  int deleteResult = 1;
};

// Keeps unread marks in a plain list. Marking twice stores two records, and unmarking removes
// every record with that message id, whatever its session.
class FakeUnreadAdaptor : public IKeluUnreadDataAdaptor {
 public:
  // Appends to `out` without clearing it, and reports success also when the session has no marks.
  bool GetSessionMarkedUnread(const Hux::CStringW& s, std::vector<MarkUnreadRecord>& out) override {
    for (const auto& r : marks)
      if (r.sessionId == s) out.push_back(r);
    return true;
  }
  // Decides by message id alone; the session id is not compared.
  bool GetSessionUnreadInfo(const Hux::CStringW&, const Hux::CStringW& messageId) override {
    return std::any_of(marks.begin(), marks.end(), [&](const MarkUnreadRecord& r) { return r.messageId == messageId; });
  }
  int MarkUnread(const MarkUnreadRecord& r) override {
    marks.push_back(r);
    return 1;
  }
  int UnmarkUnread(const MarkUnreadRecord& r) override {
    // The size before the erase tells whether a record matched: the result is 1 if at least one
    // went and 0 for an unknown message.
    auto before = marks.size();
    marks.erase(std::remove_if(marks.begin(), marks.end(),
                               [&](const MarkUnreadRecord& m) { return m.messageId == r.messageId; }),
                marks.end());
    return marks.size() != before;
  }
  // Drops all marks, whatever kind is named.
  int ClearMarksOfKind(const Hux::CStringW&) override {
    ++clears;
    marks.clear();
    return 1;
  }
  std::vector<MarkUnreadRecord> marks;
  int clears = 0;
};

// Records what the sessions ask of the messenger core.
class RecordingSessionSink : public IKeluChatSessionSink {
 public:
  // Like the other requests here that record nothing, this one just reports success, so the
  // calling session goes on as if the core had accepted it.
  int RetrySessionMessage(CKeluChatSession*, const Hux::CStringW&, const Hux::CStringW&) override { return 1; }
  int RetryGiphyMessage(CKeluChatSession*, const Hux::CStringW&) override { return 1; }
  int RetryE2EPictureMessage(CKeluChatSession*, const Hux::CStringW&, const Hux::CStringW&,
                             const Hux::CStringA&) override {
    return 1;
  }
  int DownloadSessionFile(CKeluChatSession*, const Hux::CStringW&, const Hux::CStringW&) override { return 1; }
  // Returns the running count, hence nonzero from the first call on.
  int ClearSessionMessages(CKeluChatSession*) override { return ++clearAll; }
  void SyncDeletedMessage(CKeluChatSession*, CKeluMessage*, int) override { ++syncedDeletes; }
  int SaveSession(CKeluChatSession*, int listChanged, int clearUnread) override {
    // Recorded even when saveResult makes the save fail, so a test can count attempts.
    saves.push_back({listChanged, clearUnread});
    return saveResult;
  }
  // The store recounts the unread messages after a read marker: `unreadAfterValues` when not negative.
  int SaveSessionValues(CKeluChatSession*, int64_t marker, int32_t* unread) override {
    savedMarkers.push_back(marker);
    // With the default of -1 the caller's count stays as it was; 0 is a real answer and sets it to
    // zero. The pointer may be null.
    if (unread && unreadAfterValues >= 0) *unread = unreadAfterValues;
    return 1;
  }
  int PrepareMessageFiles(const std::vector<CKeluMessage*>&) override { return 1; }
  int PrepareMessageFilesById(CKeluChatSession*, const std::vector<Hux::CStringW>&) override { return 1; }
  int SendChatState(CKeluChatSession*, int) override { return 1; }
  void NotifyBuddyJidChanged(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override {}
  Hux::CStringW GetMyXmppDomain() override { return {}; }
  IFileTransferInfoDelegate* GetFileTransferInfo() override { return nullptr; }
  int SendReadMark(const Hux::CStringW&, const Hux::CStringW& text) override {
    // Keeps the text alone, so a test with several sessions cannot tell from here which one sent
    // it.
    readMarks.push_back(text);
    return 1;
  }
  // Each call adds one list, which keeps batches apart, while readMarksUnread holds just the
  // number from the latest call.
  int SendReadMarks(const Hux::CStringW&, const std::vector<Hux::CStringW>& texts, int unread) override {
    readMarkLists.push_back(texts);
    readMarksUnread = unread;
    return 1;
  }
  IKeluMsgContext* GetMsgContext() override { return nullptr; }
  // With historyAnswer at 0 the call is counted but fails and leaves *timeMs untouched. Any other
  // value is written there, so timeMs must then not be null.
  int CheckSyncedHistoryTime(const Hux::CStringW&, int64_t* timeMs) override {
    ++historyChecks;
    if (historyAnswer == 0) return 0;
    *timeMs = historyAnswer;
    return 1;
  }
  int GetSyncedHistoryTime(const Hux::CStringW&, int64_t*) override { return 0; }
  int SendMessageUpdate(const Hux::CStringW&, const Hux::CStringW&, int) override { return 1; }
  int SendSessionSignal(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                        const Hux::CStringW&) override {
    return 1;
  }
  IE2EDataProtector* GetE2EContext() override { return nullptr; }
  void CheckSessionE2EKeys(const Hux::CStringW&) override { ++keyChecks; }
  int DecryptSessionMessage(const std::vector<CKeluMessage*>&, int) override { return 0; }
  // Points into this sink, so the adaptor is usable only as long as the sink lives.
  IKeluUnreadDataAdaptor* GetUnreadDataAdaptor() override { return &adaptor; }
  int SendMessageExtensionUpdate(const Hux::CStringW&, const Hux::CStringW&) override { return 1; }
  int QueryMarkUnreadMessages(const Hux::CStringW&, int64_t, int64_t, int64_t, int64_t, Hux::CStringW&) override {
    return 1;
  }
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() override { return nullptr; }

  struct Save {
    int listChanged;
    int clearUnread;
  };
  FakeUnreadAdaptor adaptor;
  std::vector<Save> saves;
  std::vector<int64_t> savedMarkers;
  int32_t unreadAfterValues = -1;
  std::vector<Hux::CStringW> readMarks;
  std::vector<std::vector<Hux::CStringW>> readMarkLists;
  // Stays -1 until SendReadMarks runs, which tells "never sent" from "sent with 0 unread".
  int readMarksUnread = -1;
  int64_t historyAnswer = 0;
  int historyChecks = 0;
  int keyChecks = 0;
  int clearAll = 0;
  int syncedDeletes = 0;
  int saveResult = 1;
};

// A stand-in file: the test sets what the access answers.
struct FakeFile {
  AttachmentClass cls = AttachmentClass::kRaw;
  int sourceKind = 0;
  // Starts at -1 rather than 0, unlike the other numbers.
  int32_t rowId = -1;
  int64_t size = 0;
  int64_t transferred = 0;
  int transferState = 0;
  int mediaValue1 = 0;
  int mediaValue2 = 0;
  Hux::CStringW name;
  Hux::CStringW fileId;
};

// Answers questions about files from FakeFile records. The constructor registers the object and
// the destructor sets the access to null, not back to an earlier one, so just one should live at a
// time: with two, the first to go leaves the other unregistered.
class FakeAttachmentAccess : public IMessageAttachmentAccess {
 public:
  FakeAttachmentAccess() { SetMessageAttachmentAccess(this); }
  ~FakeAttachmentAccess() override { SetMessageAttachmentAccess(nullptr); }
  // The result is only a handle to pass through the model and back into this access. FakeFile does
  // not derive from IKeluFile, so calling an IKeluFile method on the pointer is undefined
  // behaviour.
  static IKeluFile* AsFile(FakeFile* f) { return reinterpret_cast<IKeluFile*>(f); }
  // Valid only for pointers made by AsFile. There is no check, and null is dereferenced by the
  // getters that read a field.
  static FakeFile* Of(IKeluFile* f) { return reinterpret_cast<FakeFile*>(f); }

  AttachmentClass ClassOf(IKeluFile* f) override { return Of(f)->cls; }
  int GetSourceKind(IKeluFile* f) override { return Of(f)->sourceKind; }
  // Writes into the test's own FakeFile, so the test can read the new value from its record.
  void SetSourceKind(IKeluFile* f, int kind) override { Of(f)->sourceKind = kind; }
  int32_t GetRowId(IKeluFile* f) override { return Of(f)->rowId; }
  Hux::CStringW GetLocalPath(IKeluFile*) override { return {}; }
  int IsDownloaded(IKeluFile*) override { return 0; }
  int64_t GetFileSize(IKeluFile* f) override { return Of(f)->size; }
  Hux::CStringW GetFileName(IKeluFile* f) override { return Of(f)->name; }
  Hux::CStringW GetFileId(IKeluFile* f) override { return Of(f)->fileId; }
  Hux::CStringW GetWebFileId(IKeluFile*) override { return {}; }
  int64_t GetTransferredSize(IKeluFile* f) override { return Of(f)->transferred; }
  int GetTransferState(IKeluFile* f) override { return Of(f)->transferState; }
  int GetFileType(IKeluFile*) override { return 0; }
  Hux::CStringW GetPreviewPath(IKeluFile*) override { return {}; }
  int IsPreviewDownloaded(IKeluFile*) override { return 0; }
  int IsPreviewDownloading(IKeluFile*) override { return 0; }
  int GetMediaValue1(IKeluFile* f) override { return Of(f)->mediaValue1; }
  int GetMediaValue2(IKeluFile* f) override { return Of(f)->mediaValue2; }
  void SetMediaValue2(IKeluFile* f, int v) override { Of(f)->mediaValue2 = v; }
};

// The application's profile answers for the signed-in user.
class FakeMessagerUtil : public IKeluMessagerUtil {
 public:
  // The kind is only noted: the same jid comes back for each one. Like the other getters of this
  // shape it fills `out` and returns a reference to that same string, so calls can be nested in
  // expressions.
  Hux::CStringW& GetMyMessengerIdOrPhone(Hux::CStringW& out, int kind) override {
    ++jidReads;
    lastKind = kind;
    return out = jid;
  }
  // Answers from the `email` field, so a test that needs a pending phone number puts it there.
  Hux::CStringW& GetPendingPhoneNumber(Hux::CStringW& out) override { return out = email; }
  Hux::CStringW& GetMyFirstName(Hux::CStringW& out) override { return out = firstName; }
  Hux::CStringW& GetMyLastName(Hux::CStringW& out) override { return out = lastName; }
  // Answers from the `screenName` field.
  Hux::CStringW& GetMyLoginName(Hux::CStringW& out) override { return out = screenName; }
  // Leaves `out` as the caller passed it, so text already in it survives the call. The other
  // getters that only return `out` do the same.
  Hux::CStringW& GetMyLocalAvatarFile(Hux::CStringW& out) override { return out; }
  Hux::CStringW& GetProfileText24(Hux::CStringW& out) override { return out; }
  int IsProfileStampOlderThanADay() override { return 0; }
  Hux::CStringW& GetMyAccountText(Hux::CStringW& out, int) override { return out; }
  Hux::CStringW& GetMySmallAvatarUrl(Hux::CStringW& out) override { return out = avatarUrl; }
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return nullptr; }
  IE2ECryptoService* GetCryptoService() override { return nullptr; }
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return nullptr; }
  int RequestWebServiceOp25() override { return 0; }
  int DownloadFile(const Hux::CStringW&, const Hux::CStringW&, int, Hux::CStringW&) override { return 0; }
  int StartMeetingFromMessenger(int, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, int64_t, int64_t, int) override { return 0; }
  Hux::CStringW& GetXmppDomain(Hux::CStringW& out, int) override { return out; }
  int64_t GetMessengerClientCode() override { return 0; }
  int ReturnZeroAfterTextCheck(const Hux::CStringW&) override { return 0; }
  int CallWebServiceIface4Op2(const Hux::CStringA&, std::vector<ProxyRecord>&) override { return 0; }
  int CallWebServiceIface4Op4(void*, int64_t, int64_t, int64_t, int64_t) override { return 0; }
  int CallWebServiceOp52(const Hux::CStringW&, Hux::CStringW&, Hux::CStringW&) override { return 0; }
  int IsBusyInMeeting(int) override { return 0; }
  // Returns a reference, so it needs a string that outlives the call; a temporary would dangle.
  const Hux::CStringW& GetProfileText37() override { return empty_; }
  const Hux::CStringW& GetProfileText38() override { return empty_; }
  const Hux::CStringW& GetProfileText39() override { return empty_; }
  int GetPolicyBit60() override { return 0; }
  int GetPolicyBit9() override { return 0; }
  int GetPolicyBit14() override { return 0; }
  int GetPolicyBit52() override { return 0; }
  Hux::CStringW GetWindowsUserSid() override { return {}; }
  Hux::CStringW GetClientGUID() override { return {}; }
  Hux::CStringW& GetProfileText23(Hux::CStringW& out) override { return out; }
  int IsProfileLoaded() override { return 0; }
  uint64_t GetAccountOptionWord2() override { return 0; }
  int GetPolicyBit61() override { return 0; }
  void RefreshProfileViaWebService() override {}
  int GetDataHelperState() override { return 0; }
  int CallWebServiceIface4Op8(int) override { return 0; }
  int CallWebServiceIface2Op26(int64_t, int64_t) override { return 0; }
  int CallWebServiceOp61(int64_t, int64_t) override { return 0; }
  void FillClientInfo(qvx_xmpp::LoginParam&) override {}
  ns_im_crawler::LinkCrawlerImpl* GetLinkCrawlerForMessenger() override { return nullptr; }
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgrForMessenger() override { return nullptr; }
  void HandleServerPush(const ServerPushRecord&) override {}
  CallHistoryMgrImp* GetCallHistoryMgrForMessenger() override { return nullptr; }
  Hux::CStringW jid, email, firstName, lastName, screenName, avatarUrl;
  int jidReads = 0;
  // The kind from the latest GetMyMessengerIdOrPhone call, or -1 before the first.
  int lastKind = -1;

 private:
  // Backs the getters that return a const reference and is never written.
  Hux::CStringW empty_;
};

}  // namespace model_test

/*
 * Answers questions about one conversation and carries out requests on it, mostly by passing the
 * session id on to the buddy, group and message containers, the sink, or the unread-data adaptor
 * the sink hands out. These are plain pointers tested before use, so a missing one gives null, 0
 * or false instead of a crash. Messages are looked up by id when needed; the session keeps ids,
 * not message pointers. Two kinds of id are in play: the loaded window and the last message go by
 * local id, while marks, updates and decrypt results go by message id.
 */
#include "messenger_store/kelu_chat_session.h"

#include <algorithm>

#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/signed_in_user.h"

namespace ns_kelu_messager {

CKeluChatSession::CKeluChatSession(IKeluBuddyContainer* buddies, IKeluGroupContainer* groups,
                                   IKeluMessageContainer* messages, IKeluChatSessionSink* sink)
    : buddies_(buddies), groups_(groups), messages_(messages), sink_(sink) {}

CKeluChatSession::~CKeluChatSession() = default;

IKeluBuddyExt* CKeluChatSession::GetSessionBuddy() {
  // For a given session at most one of GetSessionBuddy and GetSessionGroup can give a result,
  // because isGroup_ closes the other, so callers can use null to tell the kinds apart only once
  // an id is set.
  if (isGroup_ || sessionId_.IsEmpty() || !buddies_) return nullptr;
  return buddies_->GetBuddy(sessionId_, 1);
}

CKeluGroup* CKeluChatSession::GetSessionGroup() {
  if (!isGroup_ || sessionId_.IsEmpty() || !groups_) return nullptr;
  return groups_->FindGroupAdapter(sessionId_);
}

CKeluMessage* CKeluChatSession::GetLastMessage() {
  if (lastMessageId_.IsEmpty() || !messages_) return nullptr;
  // lastMessageId_ holds a local id: AddMessage fills it from GetLocalId, so it must not be passed
  // to calls that expect a message id.
  return messages_->GetCachedMessageAdapter(sessionId_, lastMessageId_);
}

int CKeluChatSession::QueryHistoryState(int64_t* syncedStartMs) {
  return sink_ ? sink_->GetSyncedHistoryTime(sessionId_, syncedStartMs) : 0;
}

Hux::CStringW CKeluChatSession::MyJid() { return buddies_ ? buddies_->GetMyJid() : SignedInUserJid(); }

Hux::CStringW CKeluChatSession::AllMembersMention() const {
  // Group "g1" gives "g1.atall". A one-to-one chat gives an empty string, which the mention checks
  // treat as no match, so callers need not test for a group first.
  return isGroup_ && !sessionId_.IsEmpty() ? sessionId_ + u".atall" : Hux::CStringW();
}

namespace {

// The user's own messages never count as mentioning anyone to the user.
bool MentionsFromOther(const CKeluMessage* message, const Hux::CStringW& mention, const Hux::CStringW& myJid) {
  if (!message || mention.IsEmpty()) return false;
  // With an empty own jid the sender cannot be compared, so the test is skipped and a message from
  // anyone can match.
  if (!myJid.IsEmpty() && message->GetSenderJid() == myJid) return false;
  const auto& list = message->GetMentionList();
  return std::find(list.begin(), list.end(), mention) != list.end();
}

}  // namespace

bool CKeluChatSession::HasUnreadMentionOf(const Hux::CStringW& mention) {
  if (unreadCount_ <= 0 || mention.IsEmpty()) return false;
  std::vector<CKeluMessage*> newest;
  // The unread messages are taken to be the newest unreadCount_ ones. Page is called directly, not
  // through OpenAndPage, so that looking for a mention does not count as opening the session; the
  // null time pointer leaves the first-page flag set for the real first page. If paging fails, the
  // list stays empty and the answer is false.
  Page(newest, 0, unreadCount_, 0, nullptr);
  Hux::CStringW me = MyJid();
  for (CKeluMessage* message : newest)
    if (MentionsFromOther(message, mention, me)) return true;
  return false;
}

bool CKeluChatSession::LastMentions(const Hux::CStringW& mention, bool unreadOnly) {
  // This looks at the session's unread count, not at the state of the last message itself.
  if (unreadOnly && unreadCount_ <= 0) return false;
  return MentionsFromOther(GetLastMessage(), mention, MyJid());
}

int CKeluChatSession::HasUnreadMentionOfMe() { return HasUnreadMentionOf(MyJid()); }
int CKeluChatSession::HasUnreadMentionOfAll() { return HasUnreadMentionOf(AllMembersMention()); }
int CKeluChatSession::LastUnreadMentionsMe() { return LastMentions(MyJid(), true); }
int CKeluChatSession::LastUnreadMentionsAll() { return LastMentions(AllMembersMention(), true); }
int CKeluChatSession::LastMessageMentionsAll() { return LastMentions(AllMembersMention(), false); }
int CKeluChatSession::LastMessageMentionsMe() { return LastMentions(MyJid(), false); }

int CKeluChatSession::LoadLatestMessages(std::vector<CKeluMessage*>& out) {
  out.clear();
  if (sessionId_.IsEmpty() || !messages_) return 0;
  std::vector<Hux::CStringW> ids;
  // The ids go to a local list, so the loaded window stays as it is. The time 0 is the same anchor
  // LoadOlderIds passes when it has no loaded message to start from.
  messages_->LoadMessagePage(sessionId_, ids, kMinPageLoad, 0, kLoadOlderMessages);
  for (const auto& id : ids)
    if (CKeluMessage* message = messages_->GetCachedMessageAdapter(sessionId_, id)) {
      // The caller receives plain pointers, so each message is kept just as GetMessages does for
      // its page. The return value 1 says the store could be asked, not that anything was found.
      messages_->KeepMessage(sessionId_, id);
      out.push_back(message);
    }
  return 1;
}

CKeluMessage* CKeluChatSession::GetOrLoadMessage(const Hux::CStringW& messageId) {
  if (messageId.IsEmpty() || !messages_) return nullptr;
  return messages_->GetOrLoadMessage(sessionId_, messageId, cacheHint_);
}

CKeluMessage* CKeluChatSession::FindMessageByTime(int64_t serverTimeMs) {
  return messages_ ? messages_->FindMessageByServerTime(sessionId_, serverTimeMs) : nullptr;
}

int CKeluChatSession::PrepareMessageFile(const Hux::CStringW& localId) {
  CKeluMessage* message = GetCachedMessage(localId);
  if (!message || !sink_) return 0;
  return sink_->PrepareMessageFiles({message});
}

int CKeluChatSession::RetryMessage(const Hux::CStringW& localId, const Hux::CStringW& e2eWireText) {
  return sink_ ? sink_->RetrySessionMessage(this, localId, e2eWireText) : 0;
}

int CKeluChatSession::RetryGiphyMessage(const Hux::CStringW& localId) {
  return sink_ ? sink_->RetryGiphyMessage(this, localId) : 0;
}

int CKeluChatSession::RetryE2EPictureMessage(const Hux::CStringW& localId, const Hux::CStringW& e2eWireText,
                                             const Hux::CStringA& preview) {
  return sink_ ? sink_->RetryE2EPictureMessage(this, localId, e2eWireText, preview) : 0;
}

int CKeluChatSession::DownloadMessageFile(Hux::CStringW localId, Hux::CStringW localPath) {
  return sink_ ? sink_->DownloadSessionFile(this, localId, localPath) : 0;
}

int CKeluChatSession::SendChatState(int state) { return sink_ ? sink_->SendChatState(this, state) : 0; }

int CKeluChatSession::UpdateMessage(const Hux::CStringW& messageId, int value) {
  if (messageId.IsEmpty() || !sink_) return 0;
  int result = sink_->SendMessageUpdate(sessionId_, messageId, value);
  // The unread mark is dropped only once the sink has reported success, so a failed update leaves
  // it in place.
  if (result && IsMessageMarkedUnread(messageId)) UnmarkMessageUnread(messageId);
  return result;
}

int CKeluChatSession::SendExtensionUpdate(const Hux::CStringW& messageId) {
  if (messageId.IsEmpty() || !sink_) return 0;
  return sink_->SendMessageExtensionUpdate(sessionId_, messageId);
}

CKeluMessage* CKeluChatSession::GetLoadedMessageAt(int index) {
  // Index 0 is the oldest loaded message, as the window is ordered oldest first.
  if (index < 0 || index >= GetLoadedMessageCount()) return nullptr;
  const Hux::CStringW id = Loaded().At(static_cast<size_t>(index));
  CKeluMessage* message = GetCachedMessage(id);
  // messages_ needs no test of its own here: a non-null message can only have come from it.
  if (message) messages_->KeepMessage(sessionId_, id);
  return message;
}

CKeluMessage* CKeluChatSession::GetCachedMessage(const Hux::CStringW& localId) {
  return messages_ ? messages_->GetCachedMessageAdapter(sessionId_, localId) : nullptr;
}

CKeluMessage* CKeluChatSession::FindMessageById(const Hux::CStringW& messageId) {
  return messages_ ? messages_->FindMessageAdapter(sessionId_, messageId) : nullptr;
}

int CKeluChatSession::ReadCounterA(int64_t value) {
  return messages_ ? messages_->ReadMessageCounterA(sessionId_, value) : 0;
}

int CKeluChatSession::ReadCounterB(int64_t value) {
  return messages_ ? messages_->ReadMessageCounterB(sessionId_, value) : 0;
}

int CKeluChatSession::SendSignal(const Hux::CStringW& text, const Hux::CStringW& a, const Hux::CStringW& b) {
  if (text.IsEmpty() || !sink_) return 0;
  return sink_->SendSessionSignal(sessionId_, text, b, a);
}

IKeluUnreadDataAdaptor* CKeluChatSession::Adaptor() { return sink_ ? sink_->GetUnreadDataAdaptor() : nullptr; }

// The common end of the four mark and unmark calls, and also used on deletion. A look-up that
// found nothing arrives as null and ends in 0, which is why the callers pass their result on
// untested.
int CKeluChatSession::MarkByMessage(CKeluMessage* message, bool mark) {
  IKeluUnreadDataAdaptor* adaptor = Adaptor();
  if (!messages_ || !adaptor || !message) return 0;
  MarkUnreadRecord record{sessionId_, message->GetMessageId(), message->GetServerTimeMs()};
  return mark ? adaptor->MarkUnread(record) : adaptor->UnmarkUnread(record);
}

int CKeluChatSession::MarkMessageUnread(const Hux::CStringW& messageId) {
  return MarkByMessage(FindMessageById(messageId), true);
}
int CKeluChatSession::UnmarkMessageUnread(const Hux::CStringW& messageId) {
  return MarkByMessage(FindMessageById(messageId), false);
}
int CKeluChatSession::MarkMessageUnreadByTime(int64_t serverTimeMs) {
  return MarkByMessage(FindMessageByTime(serverTimeMs), true);
}
int CKeluChatSession::UnmarkMessageUnreadByTime(int64_t serverTimeMs) {
  return MarkByMessage(FindMessageByTime(serverTimeMs), false);
}

int CKeluChatSession::ClearMarkedUnread() {
  IKeluUnreadDataAdaptor* adaptor = Adaptor();
  return adaptor ? adaptor->ClearMarksOfKind(sessionId_) : 0;
}

int CKeluChatSession::GetMarkedUnreadTimes(std::set<int64_t>& out) {
  IKeluUnreadDataAdaptor* adaptor = Adaptor();
  std::vector<MarkUnreadRecord> records;
  if (!adaptor || !adaptor->GetSessionMarkedUnread(sessionId_, records)) return 0;
  // Times are added to what the set already holds. Marks sharing a server time collapse into one,
  // so marks at 1000, 1000 and 2000 make CountMarkedUnread return 2.
  for (const auto& record : records) out.insert(record.serverTimeMs);
  return 1;
}

int CKeluChatSession::CountMarkedUnread() {
  std::set<int64_t> times;
  GetMarkedUnreadTimes(times);
  return static_cast<int>(times.size());
}

int CKeluChatSession::IsMessageMarkedUnread(const Hux::CStringW& messageId) {
  IKeluUnreadDataAdaptor* adaptor = Adaptor();
  return adaptor && adaptor->GetSessionUnreadInfo(sessionId_, messageId);
}

int CKeluChatSession::QueryMarkedUnreadMessages(int64_t a, int64_t b, int64_t c, int64_t d,
                                                Hux::CStringW& outRequestId) {
  return sink_ ? sink_->QueryMarkUnreadMessages(sessionId_, a, b, c, d, outRequestId) : 0;
}

void CKeluChatSession::OnAttachmentChanged(IKeluFile* attachment) {
  if (messages_) messages_->SaveAttachment(attachment);
}

CKeluMessage* CKeluChatSession::FindMessage(const Hux::CStringW& messageId) {
  if (messageId.IsEmpty()) return nullptr;
  // The store's index holds every cached message of the session, the last one and the loaded window among
  // them; one missing there is loaded on demand: after a restart nothing is loaded, and a message the server
  // sends again must still be found as stored rather than stored twice.
  return messages_ ? messages_->GetOrLoadMessage(sessionId_, messageId, cacheHint_) : nullptr;
}

void CKeluChatSession::ApplyDecryptResult(const Hux::CStringW& jid, const Hux::CStringW& messageId, int code,
                                          CKeluMessage** outMessage) {
  if (outMessage) *outMessage = nullptr;
  if (messageId.IsEmpty() || !messages_) return;
  // Code 0 means decrypted and 1 refused; any other value, such as 2 or -1, counts as failed.
  int newState =
      code == 0 ? kMessageStateDecrypted : (code == 1 ? kMessageStateDecryptRefused : kMessageStateDecryptFailed);
  CKeluMessage* target = nullptr;
  // The window holds local ids but the result names a message id, so each message in memory is
  // asked for its own until one matches.
  Loaded().VisitUntil([&](const Hux::CStringW& id) {
    CKeluMessage* message = PeekMessage(id);
    if (message && message->GetMessageId() == messageId) target = message;
    return target != nullptr;
  });
  // With no such message in memory the new state goes to the store by id, and *outMessage stays
  // null because there is no object to hand back.
  if (!target) {
    messages_->SetStoredMessageState(sessionId_, messageId, newState);
    return;
  }
  // The member's result is added before the check below, so it is noted even when the message's
  // overall state does not move.
  if (isGroup_) target->AddMemberState(jid, newState);
  int current = target->GetMessageState();
  // Decrypted is final; refused only yields to decrypted; failed yields to either.
  bool allowed = true;
  // For example, a refused message that gets code 0 becomes decrypted and is saved; a later code 2
  // then changes nothing. Repeating the current one of these three states is also turned away, so
  // *outMessage is set only when the state was really written.
  if (current == kMessageStateDecrypted) {
    allowed = false;
  } else if (current == kMessageStateDecryptRefused) {
    allowed = newState == kMessageStateDecrypted;
  } else if (current == kMessageStateDecryptFailed) {
    allowed = newState == kMessageStateDecrypted || newState == kMessageStateDecryptRefused;
  }
  if (!allowed) return;
  target->SetState(newState);
  messages_->SaveMessage(target);
  if (outMessage) *outMessage = target;
}

namespace {

bool IsKeyWaitState(int state) {
  return state == kMessageStateReceived || state == kMessageStateKeyWait11 || state == kMessageStateKeyWait13;
}

}  // namespace

// Appends to `out`, oldest first, without clearing it. Only messages in memory are considered, so
// a waiting message that the cache has released is not reported.
void CKeluChatSession::CollectKeyWaitingMessages(const Hux::CStringW& keyId, std::vector<CKeluMessage*>& out) {
  if (keyId.IsEmpty()) return;
  Loaded().VisitUntil([&](const Hux::CStringW& id) {
    CKeluMessage* message = PeekMessage(id);
    if (message && message->IsE2EWithKey() && message->GetE2EInfo().key_id == keyId &&
        IsKeyWaitState(message->GetMessageState()))
      out.push_back(message);
    // Returning false keeps the walk going; several messages can share one key.
    return false;
  });
}

// Differs from CollectKeyWaitingMessages in taking messages of the key in whatever state they are.
void CKeluChatSession::CollectMessagesOfKey(const Hux::CStringW& keyId, std::vector<CKeluMessage*>& out) {
  if (keyId.IsEmpty()) return;
  Loaded().VisitUntil([&](const Hux::CStringW& id) {
    CKeluMessage* message = PeekMessage(id);
    if (message && message->IsE2EWithKey() && message->GetE2EInfo().key_id == keyId) out.push_back(message);
    return false;
  });
}

bool CKeluChatSession::MatchesGroupName(const Hux::CStringW& keyword) {
  if (keyword.IsEmpty()) return false;
  CKeluGroup* group = GetSessionGroup();
  if (!group || group->GetName().IsEmpty()) return false;
  Hux::CStringW name = group->GetName();
  // Only the name is lowered, so the keyword must already be in lower case: "team" finds "Team A",
  // but "Team" does not. Position 0 is a match, hence the comparison with >= 0.
  return name.MakeLower().Find(keyword) >= 0;
}

bool CKeluChatSession::MatchesKeyword(const Hux::CStringW& keyword) {
  if (keyword.IsEmpty()) return false;
  if (!isGroup_) {
    IKeluBuddyExt* buddy = GetSessionBuddy();
    return buddy && buddy->MatchesKeyword(keyword);
  }
  // The name is tried first, since it can spare the walk over all members.
  if (MatchesGroupName(keyword)) return true;
  CKeluGroup* group = GetSessionGroup();
  if (!group) return false;
  for (int i = 0; i < group->GetMemberCount(); ++i) {
    IKeluBuddyExt* member = group->GetMemberAt(i);
    if (member && member->MatchesKeyword(keyword)) return true;
  }
  return false;
}

}  // namespace ns_kelu_messager

// The message cache: storing new messages, page loads, look-ups, updates and deletes.

#include <algorithm>

#include "hux/guid.h"
#include "hux/log.h"
#include "hux/message_loop.h"
#include "hux/number.h"
#include "kelu_data/messenger_db.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_row.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/temporary_row_id.h"

namespace ns_kelu_messager {

namespace {

// The message's row with the attachment's row id taken from the file itself.
bool BuildMessageRow(const CKeluMessage* message, const Hux::CStringW& myJid, MessageRow& row) {
  if (!MessageToRow(message, myJid, row)) return false;
  IKeluFile* file = message->PeekAttachment();
  // -1 marks a message without an attachment; MessageFromRow tests for the same value when it
  // reads the row back.
  row.attachment_row_id = file ? file->GetRowId() : -1;
  return true;
}

}  // namespace

// Makes the session's map on first use, so a plain look-up that should not leave an empty map
// behind searches messages_ directly instead.
SessionMessageCache* CKeluMessengerData::GetSessionMessageMap(const Hux::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return nullptr;
  auto [it, inserted] = messages_.try_emplace(sessionId);
  std::unique_ptr<MessageMap>& slot = it->second;
  if (!slot) {
    // The session maps share one budget, which lets TrimMessageCache weigh and release entries
    // across sessions.
    slot = std::make_unique<MessageMap>(&cacheBudget_);
    // The map keeps the address of the key inside messages_, not a copy. TrimMessageCache goes
    // back from a slot to its session through it.
    slot->SetSessionKey(&it->first);
  }
  return slot.get();
}

// A hint is a bare pointer, good just for the generation it was taken in. ClearAllMessages
// destroys the maps and raises the generation, so older hints read as null here.
SessionMessageCache* CKeluMessengerData::HintedMessageMap(const MessageCacheHint& hint) const {
  return hint.generation == messageMapsGeneration_ ? hint.cache : nullptr;
}

// When the local id is already cached, the older object is returned and the new one stays in the
// caller's pointer. Callers must go on with the returned message, not the one they passed.
CKeluMessage* CKeluMessengerData::CacheMessage(SessionMessageCache& map, std::unique_ptr<CKeluMessage>& message) {
  auto [kept, added] = map.Emplace(message);
  if (added) ScheduleMessageTrim();
  return kept;
}

// The message is built before the map is asked for, so a row that yields no message adds no empty
// map.
CKeluMessage* CKeluMessengerData::CacheStoredRow(const Hux::CStringW& sessionId, const MessageRow& row) {
  std::unique_ptr<CKeluMessage> message(MessageFromRow(row));
  MessageMap* map = message ? GetSessionMessageMap(sessionId) : nullptr;
  return map ? CacheMessage(*map, message) : nullptr;
}

// Looks in memory alone: it neither reads the database nor makes a map for an unknown session.
CKeluMessage* CKeluMessengerData::PeekCachedMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  if (localId.IsEmpty()) return nullptr;
  auto map = messages_.find(sessionId);
  if (map == messages_.end() || !map->second) return nullptr;
  return map->second->Find(localId);
}

// Falls back to the database when the id is a non-negative number. The text "007" parses to row 7,
// but that row's id is spelled "7", so the result is null.
CKeluMessage* CKeluMessengerData::GetCachedMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  if (CKeluMessage* cached = PeekCachedMessage(sessionId, localId)) return cached;
  int32_t rowId = -1;
  if (localId.IsEmpty() || sessionId.IsEmpty() || !db_ || !Hux::StringToInt(localId, &rowId) || rowId < 0)
    return nullptr;
  MessageRow row;
  if (!db_->LoadMessageByRowId(sessionId, rowId, row)) return nullptr;
  // An id in another spelling of the same number names no message: local ids compare as texts.
  if (Hux::UInt64ToStringW(static_cast<uint32_t>(row.row_id)) != localId) return nullptr;
  return CacheStoredRow(sessionId, row);
}

std::vector<CKeluMessage*> CKeluMessengerData::CachedMessagesInState(int32_t state) const {
  std::vector<const std::pair<const Hux::CStringW, std::unique_ptr<MessageMap>>*> sessions;
  sessions.reserve(messages_.size());
  for (const auto& entry : messages_) sessions.push_back(&entry);
  // Sorted by session id, so the result does not depend on the order in which messages_ is walked.
  // Messages that are in the database but not cached are not found.
  std::sort(sessions.begin(), sessions.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<CKeluMessage*> found;
  for (const auto* entry : sessions) {
    const auto& map = entry->second;
    if (!map) continue;
    for (const auto& [localId, slot] : *map) {
      if (slot.message && slot.message->GetMessageState() == state) found.push_back(slot.message.get());
    }
  }
  return found;
}

// Works on a message that is already cached; for an unknown session it does nothing and loads
// nothing.
void CKeluMessengerData::KeepMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  auto map = messages_.find(sessionId);
  if (map != messages_.end() && map->second) map->second->Pin(localId);
}

CKeluMessage* CKeluMessengerData::FindMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) {
  return GetOrLoadMessage(sessionId, messageId);
}

CKeluMessage* CKeluMessengerData::FindMessageByServerTime(const Hux::CStringW& sessionId, int64_t serverTimeMs) {
  if (sessionId.IsEmpty()) return nullptr;
  auto map = messages_.find(sessionId);
  if (map != messages_.end() && map->second) {
    if (CKeluMessage* cached = map->second->FindByServerTime(serverTimeMs)) return cached;
  }
  // A message without a server time is not looked for in the store.
  if (!db_ || serverTimeMs <= 0) return nullptr;
  MessageRow row;
  if (!db_->LoadMessageByServerTime(sessionId, serverTimeMs, row)) return nullptr;
  return CacheStoredRow(sessionId, row);
}

// A cached message counts as stored without asking the database. A row found in the database is
// not added to the cache.
int CKeluMessengerData::IsMessageStored(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return 0;
  auto map = messages_.find(sessionId);
  if (map != messages_.end() && map->second && map->second->FindByMessageId(messageId)) return 1;
  MessageRow row;
  return db_ && db_->LoadMessage(sessionId, messageId, row) && row.row_id != -1 ? 1 : 0;
}

// The caller owns the result. Building a message can create its session as a side effect, because
// the message is constructed with a session pointer.
CKeluMessage* CKeluMessengerData::MessageFromRow(const MessageRow& row) {
  if (row.row_id == -1) return nullptr;
  const Hux::CStringW& key = row.SessionKey();
  CKeluChatSession* session = GetOrCreateSession(key, nullptr);
  if (!session) return nullptr;
  auto message = std::make_unique<CKeluMessage>(key, session, sink_ ? sink_->GetFileTransferInfo() : nullptr);
  FillMessageFromRow(row, GetMyJid(), *message);
  if (row.attachment_row_id != -1) {
    // Files already known are reused, so messages that name the same attachment row share one
    // object. A newly loaded file is owned by attachments_. If loading fails, the message is still
    // returned, without its attachment.
    IKeluFile* file = FindAttachment(row.attachment_row_id);
    if (!file) {
      file = LoadAttachment(row.attachment_row_id);
      if (file) attachments_[row.attachment_row_id].reset(file);
    }
    if (file) message->SetAttachment(file);
  }
  return message.release();
}

CKeluMessage* CKeluMessengerData::GetOrLoadMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) {
  MessageCacheHint none;
  return GetOrLoadMessage(sessionId, messageId, none);
}

// The hint saves the search in messages_ on repeated calls for one session. It is filled when a
// map is found, so a caller must not carry it over to another session: a valid hint is used
// without comparing sessionId.
CKeluMessage* CKeluMessengerData::GetOrLoadMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                                   MessageCacheHint& hint) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return nullptr;
  MessageMap* map = HintedMessageMap(hint);
  if (!map) {
    auto found = messages_.find(sessionId);
    if (found != messages_.end() && found->second) {
      map = found->second.get();
      hint = {map, messageMapsGeneration_};
    }
  }
  if (map) {
    if (CKeluMessage* cached = map->FindByMessageId(messageId)) return cached;
  }
  if (!db_) return nullptr;
  MessageRow row;
  if (!db_->LoadMessage(sessionId, messageId, row)) return nullptr;
  return CacheStoredRow(sessionId, row);
}

CKeluMessage* CKeluMessengerData::FindArchivedMessage(const Hux::CStringW& sessionId, const Hux::CStringW& archiveId) {
  if (sessionId.IsEmpty() || archiveId.IsEmpty() || !db_) return nullptr;
  MessageRow row;
  if (!db_->LoadMessageByArchiveId(sessionId, archiveId, row)) return nullptr;
  // The row serves just to turn the archive id into a message id. Going through the cache then
  // yields the object others already hold, if there is one.
  return GetOrLoadMessage(sessionId, row.message_id);
}

int CKeluMessengerData::ReloadMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty() || !db_) return 0;
  MessageRow row;
  if (!db_->LoadMessage(sessionId, messageId, row)) return 0;
  return CacheStoredRow(sessionId, row) ? 1 : 0;
}

// The new message is in neither the cache nor the database and has no local id from here. It
// belongs to the caller until AddNewMessage or AddNewMessageEx succeeds.
CKeluMessage* CKeluMessengerData::NewMessageForSession(const Hux::CStringW& sessionKey, int* created, int* isGroup) {
  if (sessionKey.IsEmpty()) return nullptr;
  CKeluChatSession* session = GetOrCreateSession(sessionKey, created);
  if (!session) return nullptr;
  if (isGroup) *isGroup = session->IsGroup();
  return new CKeluMessage(sessionKey, session, sink_ ? sink_->GetFileTransferInfo() : nullptr);
}

int CKeluMessengerData::AddNewMessage(CKeluMessage* message, int* changed, int updateSession) {
  return StoreNewMessage(message, changed, updateSession, false);
}

// Differs from AddNewMessage in the session update: the message is inserted as history, and a
// session that does not exist is not created for it.
int CKeluMessengerData::AddNewMessageEx(CKeluMessage* message, int* changed, int updateSession) {
  return StoreNewMessage(message, changed, updateSession, true);
}

// On 1 the cache owns the message; on 0 a message that was not cached before still belongs to the
// caller. The order is row, local id, cache, session, commit, and each later step needs the
// earlier ones. Returns after BeginTransaction must pass through EndTransaction so that the two
// stay paired.
int CKeluMessengerData::StoreNewMessage(CKeluMessage* message, int* changed, int updateSession, bool history) {
  if (!message) return 0;
  if (message->MessageIdRef().IsEmpty()) message->SetMessageId(Hux::HuxGUID().ToString());
  MessageRow& row = newMessageRow_;
  if (!BuildMessageRow(message, MyJidRef(), row)) return 0;
  // The message's row and its session's row go in one commit: one sync per message, as the row alone
  // took, and never a session row ahead of or behind its message.
  const int transaction = db_ ? db_->BeginTransaction() : 0;
  int32_t rowId = -1;
  if (db_) {
    rowId = db_->AddMessage(row);
    // A refused write is a failure, not a message kept only in memory: no receipt may follow it.
    if (rowId == -1) {
      if (transaction) db_->EndTransaction();
      Hux::LogError("messenger_store", "A message could not be stored");
      return 0;
    }
  } else {
    // Without a database the message still needs an id to be cached under.
    rowId = NextTemporaryRowId();
  }
  // Printed as an unsigned 32-bit number, the spelling GetCachedMessage compares with. It is set
  // before Emplace, which is given no key besides the message itself.
  Hux::CStringW localId = Hux::UInt64ToStringW(static_cast<uint32_t>(rowId));
  message->SetLocalId(localId);
  Hux::CStringW key = message->GetOwnerSessionId();
  CKeluChatSession* owner = FindSession(key);
  // The owner's hint spares a search in messages_; a missing session or an outdated hint falls
  // back to the full look-up.
  MessageMap* map = owner ? HintedMessageMap(owner->CacheHint()) : nullptr;
  if (!map) map = GetSessionMessageMap(key);
  if (!map) {
    if (transaction) db_->EndTransaction();
    return 0;
  }
  // An entry already under this id stays, and others may hold it; the newcomer stays with the caller.
  std::unique_ptr<CKeluMessage> owned(message);
  const auto [kept, added] = map->Emplace(owned);
  // Emplace can also refuse because this very object is already cached; kept then equals message
  // although added is false. Letting go of the pointer keeps it from being freed while the cache
  // or the caller still owns it.
  CKeluMessage* held = added ? nullptr : owned.release();
  if (added) ScheduleMessageTrim();
  if (kept != message) {
    if (transaction) db_->EndTransaction();
    Hux::LogError("messenger_store", "Two messages under one local id");
    return 0;
  }
  bool sessionChanged = false;
  CKeluChatSession* session = nullptr;
  CKeluChatSession::Summary before;
  if (updateSession) {
    if (history) {
      // The session id is compared without regard to case, and a missing session leaves the
      // pointer null, so the history message is stored and cached without touching a session.
      for (const auto& s : sessions_)
        if (s->GetSessionId().CompareNoCase(key) == 0) {
          session = s.get();
          break;
        }
      if (session) {
        // The summary is taken before the session changes, because an undo hands it to
        // ForgetMessage.
        before = session->GetSummary();
        session->InsertHistoryMessage(message);
        // InsertHistoryMessage decides for itself whether the last message moves, so the change is
        // found by comparing ids before and after.
        sessionChanged = session->GetLastMessageId() != before.lastMessageId;
      }
    } else {
      int created = 0;
      // Nothing since the look-up above makes or drops a session.
      session = owner ? owner : GetOrCreateSession(key, &created);
      if (session) {
        // Refreshed so that the next message of this session finds its map through the hint.
        session->CacheHint() = {map, messageMapsGeneration_};
        before = session->GetSummary();
        session->AddMessage(message, 0);
        // With >=, of two messages with the same time the one stored later becomes the last. A
        // message that does not count in the session list is added but leaves the last id and time
        // alone.
        if (message->GetTime() >= session->GetLastMessageTime() && message->CountsInSessionList()) {
          session->SetLastMessageId(localId);
          session->SetLastTime(message->GetTime());
          sessionChanged = true;
        }
      }
      if (created) sessionChanged = true;
    }
  }
  auto undo = [&] { return MessageStoreUndo{localId, key, session, before, held != nullptr}; };
  // A failed commit means the row does not exist, so the cache entry and the session change made
  // above must be taken back too.
  if (transaction && !db_->EndTransaction()) {
    // Nothing of it reached the file: the message goes back to the caller and its session forgets it.
    UndoMessageStore(undo()).release();
    return 0;
  }
  // Set to 1 but not reset to 0, so one flag can gather the result of many calls. The caller must
  // initialise it.
  if (changed && sessionChanged) *changed = 1;
  // Comes after the commit check, so a message that failed to store does not bring a hidden
  // session back.
  RemoveFromHidden(key);
  // Inside a transaction opened through BeginTransaction the row is not on the file yet: that commit decides.
  if (transaction > 1 && !openTransactions_.empty() && openTransactions_.front() == 1)
    uncommitted_.push_back({std::move(localId), std::move(key), session, std::move(before), held != nullptr});
  return 1;
}

// Restores the session's summary and takes the message out of the cache, giving ownership to
// whoever receives the result. An object that was cached before the failed store stays there, and
// null is returned.
std::unique_ptr<CKeluMessage> CKeluMessengerData::UndoMessageStore(const MessageStoreUndo& undo) {
  Hux::LogError("messenger_store", "A message could not be stored");
  if (undo.session) undo.session->ForgetMessage(undo.localId, undo.before);
  if (undo.held) return nullptr;
  MessageMap* map = GetSessionMessageMap(undo.sessionId);
  std::unique_ptr<CKeluMessage> message = map ? map->Release(undo.localId) : nullptr;
  // The id named a row that was not written; left in place, it could later match another message's
  // row.
  if (message) message->SetLocalId(Hux::CStringW());
  return message;
}

// The database is touched just when the set in memory really changed, so the call for each new
// message costs no write if the session was not hidden.
void CKeluMessengerData::RemoveFromHidden(const Hux::CStringW& sessionId) {
  if (!hiddenSessions_.erase(sessionId)) return;
  if (db_) db_->RemoveHiddenSession(sessionId);
}

void CKeluMessengerData::AddToHidden(const Hux::CStringW& sessionId) {
  if (!hiddenSessions_.insert(sessionId).second) return;
  if (db_) db_->AddHiddenSession(sessionId);
}

int CKeluMessengerData::UpdateMessageRow(CKeluMessage* message, int value, int32_t* rowsChanged) {
  if (!message || !db_) return 0;
  MessageRow row;
  if (!BuildMessageRow(message, GetMyJid(), row)) return 0;
  return db_->UpdateMessage(row, value, rowsChanged);
}

// Removes the database row alone; a cached copy stays, unlike in DeleteMessageByRowId.
void CKeluMessengerData::DeleteMessage(CKeluMessage* message) {
  MessageRow row;
  if (db_ && BuildMessageRow(message, GetMyJid(), row)) db_->DeleteMessage(row);
}

int CKeluMessengerData::DeleteMessageByRowId(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  if (localId.IsEmpty()) return 0;
  int32_t rowId = -1;
  if (!Hux::StringToInt(localId, &rowId)) rowId = -1;
  auto map = messages_.find(sessionId);
  if (map != messages_.end() && map->second) {
    if (CKeluMessage* message = map->second->Find(localId)) {
      // The attachment is reached through the message, so its record is deleted before Erase;
      // afterwards the message pointer must not be used. This step happens for cached messages, as
      // an uncached one offers no file to ask.
      IKeluFile* file = message->PeekAttachment();
      if (file && file->GetRowId() != -1) DeleteFileInfo(file->GetRowId());
      map->second->Erase(localId);
    }
  }
  if (!db_) return 0;
  int result = db_->DeleteMessageByRowId(sessionId, rowId);
  return result ? result : 0;
}

// Ids are appended to outLocalIds in row order, without clearing it first. An empty page is a
// success and returns 1.
int CKeluMessengerData::LoadMessagePage(const Hux::CStringW& sessionId, std::vector<Hux::CStringW>& outLocalIds,
                                        int count, int64_t anchorSeconds, int direction) {
  if (!db_) return 0;
  std::vector<MessageRow> rows;
  if (!db_->LoadMessagePage(sessionId, rows, count, anchorSeconds, direction)) return 0;
  if (rows.empty()) return 1;
  MessageMap* map = GetSessionMessageMap(sessionId);
  if (!map) return 0;
  std::vector<CKeluMessage*> toDecrypt;
  for (const MessageRow& row : rows) {
    std::unique_ptr<CKeluMessage> message(MessageFromRow(row));
    if (!message) continue;
    // The id is read before caching, since CacheMessage may take the object out of this pointer.
    outLocalIds.push_back(message->GetLocalId());
    CKeluMessage* kept = CacheMessage(*map, message);
    // The test looks at the kept object: an older cached copy may already be decrypted although
    // the row just read says otherwise. Matches are gathered and handed over in one call after the
    // loop.
    if (kept->IsE2EWithKey() && kept->GetMessageState() == kMessageStateReceived) toDecrypt.push_back(kept);
  }
  if (!toDecrypt.empty() && sink_) sink_->DecryptSessionMessage(toDecrypt, 0);
  return 1;
}

// Changes the database alone; a cached copy of the message keeps its old state.
int CKeluMessengerData::SetStoredMessageState(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                              int state) {
  return db_ ? db_->UpdateStoredMessageState(sessionId, messageId, state) : 0;
}

int CKeluMessengerData::ReadMessageCounterA(const Hux::CStringW& sessionId, int64_t value) {
  if (!db_) return 0;
  int32_t out = static_cast<int32_t>(value);
  return db_->ReadMessageCounterA(sessionId, &out);
}

int CKeluMessengerData::ReadMessageCounterB(const Hux::CStringW& sessionId, int64_t value) {
  if (!db_) return 0;
  int32_t out = static_cast<int32_t>(value);
  return db_->ReadMessageCounterB(sessionId, &out);
}

// Inside a batch, 1 means that the row is queued, not that it has been written.
int CKeluMessengerData::SaveSessionRow(CKeluChatSession* session) {
  if (!session || session->SessionIdRef().IsEmpty() || !db_) return 0;
  if (InSessionRowBatch()) {
    MarkSessionRowDue(session);
    return 1;
  }
  return WriteSessionRow(session);
}

// A stamp of 0 means not queued, so a session is listed once however often it is saved, and its
// stamp moves to the latest save. From a counter at 0, saves of A, B, A leave A with 3 and B with
// 2, so B is written before A.
void CKeluMessengerData::MarkSessionRowDue(CKeluChatSession* session) {
  if (!session->RowSaveDue()) sessionRowsDue_.push_back(session);
  session->SetRowSaveDue(++sessionRowSaves_);
}

void CKeluMessengerData::DropDueSessionRows() {
  // The stamps must go back to 0 with the list, or MarkSessionRowDue would take these sessions for
  // queued and not list them again.
  for (CKeluChatSession* session : sessionRowsDue_) session->SetRowSaveDue(0);
  sessionRowsDue_.clear();
}

void CKeluMessengerData::WriteDueSessionRows() {
  if (sessionRowsDue_.empty()) return;
  std::vector<std::pair<uint64_t, CKeluChatSession*>> due;
  due.reserve(sessionRowsDue_.size());
  // The stamps are copied out first because DropDueSessionRows zeroes them, and the sort below
  // needs them.
  for (CKeluChatSession* session : sessionRowsDue_) due.emplace_back(session->RowSaveDue(), session);
  DropDueSessionRows();
  std::sort(due.begin(), due.end());
  // Written together: the database puts many rows in one statement.
  std::vector<SessionRow> rows;
  rows.reserve(due.size());
  // Rows are built now, not when they were queued, so several saves of a session end in one row
  // with its current values.
  for (const auto& entry : due) rows.push_back(SessionRowOf(*entry.second));
  // UpdateSessions gives the number of rows that failed, and one warning is logged for each.
  // Without a database they count as failed. Failed rows are not queued again.
  for (size_t unwritten = db_ ? db_->UpdateSessions(rows) : rows.size(); unwritten > 0; --unwritten)
    Hux::LogWarning("messenger_store", "A session's row was not stored");
}

SessionRow CKeluMessengerData::SessionRowOf(const CKeluChatSession& session) {
  SessionRow row;
  row.session_id = session.SessionIdRef();
  row.is_group = session.IsGroup();
  row.last_message_time =
      session.GetLastMessageTime().is_null() ? 0 : static_cast<int64_t>(session.GetLastMessageTime().ToTimeT());
  int64_t last = -1;
  // An empty or unreadable id becomes -1, the value for no last message. It is set again here in
  // case the failed parse wrote to last.
  if (session.GetLastMessageId().IsEmpty() || !Hux::StringToInt64(session.GetLastMessageId(), &last)) last = -1;
  // Ids are printed as unsigned 32-bit numbers, so they are parsed as 64-bit and narrowed:
  // 4294967294 comes back as row id -2.
  row.last_message_row_id = static_cast<int32_t>(last);
  row.unread_count = session.GetUnreadCount();
  row.read_marker = session.GetReadMarker();
  return row;
}

int CKeluMessengerData::WriteSessionRow(CKeluChatSession* session) {
  if (!session || session->SessionIdRef().IsEmpty() || !db_) return 0;
  return db_->UpdateSession(SessionRowOf(*session));
}

int CKeluMessengerData::ClearSessionMessages(CKeluChatSession* session) {
  if (!session) return 0;
  // The reset comes before SaveSessionRow, so the row is built from the emptied session.
  session->ResetContent();
  auto map = messages_.find(session->GetSessionId());
  // The entries go but the map itself stays, so hints to it remain valid and the generation need
  // not change.
  if (map != messages_.end() && map->second) map->second->Clear();
  if (db_) {
    SaveSessionRow(session);
    db_->DeleteSessionMessages(session->GetSessionId());
  }
  return 1;
}

int CKeluMessengerData::ClearAllMessages() {
  for (const auto& session : sessions_) {
    session->ResetContent();
    if (db_) {
      SaveSessionRow(session.get());
      db_->DeleteSessionMessages(session->GetSessionId());
    }
  }
  messages_.clear();
  // Clearing messages_ destroyed the maps that sessions' hints may still point to; the new
  // generation makes HintedMessageMap refuse them.
  ++messageMapsGeneration_;
  return 1;
}

// Only what the row gives back as it is: a message on its way out would read as failed, an end-to-end
// message not yet settled would lose what it waits for, and without a store nothing is given back.
bool CKeluMessengerData::MayRelease(const CKeluMessage& message) const {
  switch (message.GetMessageState()) {
    case kMessageStateSending:
    case kMessageStateKeyWait11:
    case kMessageStateKeyWait12:
    case kMessageStateKeyWait13:
      return false;
    default:
      break;
  }
  // For example, an end-to-end message in kMessageStateReceived stays cached and may go once it
  // reaches kMessageStateDecrypted.
  if (message.IsE2E() && message.GetMessageState() != kMessageStateSent &&
      message.GetMessageState() != kMessageStateDecrypted)
    return false;
  return true;
}

// The trim is posted, not run here, because callers up the stack still use the message pointers
// they were just given. trimPosted_ keeps a second task from being queued while one is waiting.
void CKeluMessengerData::ScheduleMessageTrim() {
  if (cacheBudget_.unpinned <= trimAt_ || trimPosted_) return;
  trimPosted_ = true;
  // The task may run after this object is gone. It then finds alive_ expired and does not touch
  // the captured this.
  std::weak_ptr<int> alive = alive_;
  Hux::PostTask([this, alive] {
    if (alive.lock()) TrimMessageCache();
  });
}

void CKeluMessengerData::TrimMessageCache() {
  // Cleared before the early return as well, or no later trim could be posted.
  trimPosted_ = false;
  // Rows not committed yet, or no store to read them from again: nothing may go now.
  if (!db_ || !uncommitted_.empty() || cacheBudget_.unpinned <= kMessageCacheBound) {
    trimAt_ = std::max(cacheBudget_.unpinned, kMessageCacheBound) + kMessageCacheSlack;
    return;
  }
  // The least recently used first, skipping what must stay; each release unlinks the one it takes.
  size_t excess = cacheBudget_.unpinned - kMessageCacheBound;
  // The ring's head belongs to no slot: its newer link leads to the least recently used entry, and
  // reaching the head again ends the walk.
  const MessageCacheLink& ring = cacheBudget_.uses;
  for (const MessageCacheLink* link = ring.newer; link != &ring && excess > 0;) {
    const SessionMessageCache::Slot& slot = SessionMessageCache::SlotOf(*link);
    // Moves on before the release, since the link just read goes away with its slot.
    link = link->newer;
    if (!slot.message || !MayRelease(*slot.message)) continue;
    // The session list shows each session's last message.
    const Hux::CStringW* key = slot.owner->SessionKey();
    CKeluChatSession* session = key ? FindSession(*key) : nullptr;
    if (session && *slot.localId == session->GetLastMessageId()) continue;
    // The key lives in the node the release erases.
    const Hux::CStringW localId = *slot.localId;
    // The returned owner is dropped at once, which frees the message; the database row stays and
    // can be loaded again.
    slot.owner->Release(localId);
    --excess;
  }
  // Entries that had to stay raise the threshold. With 40 left over the bound, the next trim waits
  // for more than bound plus 40 plus slack, instead of walking the same entries again for each new
  // message.
  trimAt_ = std::max(cacheBudget_.unpinned, kMessageCacheBound) + kMessageCacheSlack;
}

}  // namespace ns_kelu_messager

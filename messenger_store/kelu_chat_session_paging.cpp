// The message window of a chat session: paging, adding, reading and deleting.

#include <algorithm>
#include <set>

#include "hux/number.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_chat_session.h"

namespace ns_kelu_messager {

// Does no ordering of its own: the caller decides that the end of the window is the right place.
void CKeluChatSession::AppendLoadedId(const Hux::CStringW& localId) { LoadedForWrite().PushBack(localId); }

const LoadedIdWindow& CKeluChatSession::Loaded() const {
  // One empty window shared by all sessions that have none yet, so readers need no null test and
  // reading never allocates. It must stay const, as a change would show up in each of those
  // sessions.
  static const LoadedIdWindow kNone;
  return loadedIds_ ? *loadedIds_ : kNone;
}

LoadedIdWindow& CKeluChatSession::LoadedForWrite() {
  // A reference obtained from Loaded() before the window is made still points to the shared empty
  // one, so call Loaded() again after a write.
  if (!loadedIds_) loadedIds_ = std::make_unique<LoadedIdWindow>();
  return *loadedIds_;
}

void CKeluChatSession::RemoveLoadedId(const Hux::CStringW& localId) {
  if (loadedIds_) loadedIds_->Remove(localId);
}

void CKeluChatSession::ClearLoadedIds() {
  if (loadedIds_) loadedIds_->clear();
}

CKeluMessage* CKeluChatSession::MessageOfId(const Hux::CStringW& localId) { return GetCachedMessage(localId); }

CKeluMessage* CKeluChatSession::PeekMessage(const Hux::CStringW& localId) {
  return messages_ ? messages_->PeekCachedMessage(sessionId_, localId) : nullptr;
}

// The read marker and the paging flags are left alone; only the window and the summary start
// afresh.
void CKeluChatSession::ResetContent() {
  ClearLoadedIds();
  lastMessageId_.Empty();
  lastTime_ = Hux::Time();
  unreadCount_ = 0;
}

bool CKeluChatSession::LoadOlderIds(int n) {
  // A request for 3 older messages still asks for 100, which spares a trip to the store for each
  // small step back.
  if (n < kMinPageLoad) n = kMinPageLoad;
  int64_t anchorSeconds = 0;
  // The walk stops at the oldest id whose message can still be found; ids without one are passed
  // over. If none is found the anchor stays 0.
  Loaded().VisitUntil([&](const Hux::CStringW& id) {
    CKeluMessage* oldest = MessageOfId(id);
    if (oldest) anchorSeconds = oldest->GetTime().is_null() ? 0 : static_cast<int64_t>(oldest->GetTime().ToTimeT());
    return oldest != nullptr;
  });
  std::vector<Hux::CStringW> ids;
  // messages_ is used untested, so callers must have checked it, as Page does.
  if (!messages_->LoadMessagePage(sessionId_, ids, n, anchorSeconds, kLoadOlderMessages)) return false;
  // Fewer ids than asked means the store has run out: 37 for 100 clears the flag. Exactly 100
  // leaves it set, and the end is noticed only at the next load.
  if (static_cast<int>(ids.size()) < n) hasMore_ = 0;
  LoadedForWrite().MergeOlder(ids);
  return true;
}

int CKeluChatSession::GetMessages(std::vector<CKeluMessage*>& out, int offset, int count, int reload,
                                  int64_t* outTimeMs) {
  // The user interface may hold what it paged in for as long as it likes.
  return OpenAndPage(out, offset, count, reload, outTimeMs, true);
}

int CKeluChatSession::OpenAndPage(std::vector<CKeluMessage*>& out, int offset, int count, int reload,
                                  int64_t* outTimeMs, bool keep) {
  if (!opened_ && sink_ && !sessionId_.IsEmpty()) {
    // Set before the call, so that a call back into this session during the key check cannot start
    // a second one. Without a sink or a session id the flag stays clear and a later opening tries
    // again.
    opened_ = 1;
    sink_->CheckSessionE2EKeys(sessionId_);
  }
  return Page(out, offset, count, reload, outTimeMs, keep);
}

int CKeluChatSession::Page(std::vector<CKeluMessage*>& out, int offset, int count, int reload, int64_t* outTimeMs,
                           bool keep) {
  if (sessionId_.IsEmpty() || !messages_) return 0;
  if (offset < 0 || count < 0) return 0;
  // The first page reports the start of the next second as its time: a clock at 1700 s gives
  // 1701000 ms. Being non-zero, it also switches off the history check in the loop below.
  // UpdateReadMarker can arm this again.
  if (offset == 0 && firstPagePending_ && outTimeMs) {
    firstPagePending_ = 0;
    *outTimeMs = (static_cast<int64_t>(Hux::Time::Now().ToTimeT()) + 1) * 1000;
  }
  // Added in 64 bits, because an offset and a count near the int limit would overflow; the request
  // to the store is then capped to fit an int.
  const int64_t wanted = static_cast<int64_t>(offset) + count;
  if (reload) ClearLoadedIds();
  int64_t loaded = static_cast<int64_t>(Loaded().size());
  if (reload || loaded < wanted) {
    int64_t ask = std::min<int64_t>(wanted - loaded, INT32_MAX);
    if (!LoadOlderIds(static_cast<int>(ask))) return 0;
  }
  loaded = static_cast<int64_t>(Loaded().size());
  int64_t begin = 0;
  int64_t end = 0;
  // With 120 loaded, offset 20 and count 50, wanted is 70 and the page is [50, 100), skipping the
  // newest 20. With only 40 loaded it shrinks to [0, 20). With 10 loaded it is empty, and the call
  // still returns 1.
  if (loaded >= wanted) {
    begin = loaded - wanted;
    end = loaded - offset;
  } else if (loaded > offset) {
    end = loaded - offset;
  }
  for (int64_t i = begin; i < end; ++i) {
    const Hux::CStringW id = Loaded().At(static_cast<size_t>(i));
    CKeluMessage* message = MessageOfId(id);
    if (!message) continue;
    if (keep) messages_->KeepMessage(sessionId_, id);
    out.push_back(message);
    // A caller passing in 0 gets the time of the first message on the page that the sink's check
    // accepts; once it is non-zero the check is not repeated.
    if (outTimeMs && *outTimeMs == 0 && sink_) {
      int64_t timeMs = static_cast<int64_t>(message->GetTime().ToTimeT()) * 1000;
      if (sink_->CheckSyncedHistoryTime(sessionId_, &timeMs)) *outTimeMs = timeMs;
    }
  }
  return 1;
}

// The window is kept oldest first: the id goes before the oldest message newer than `time`, after every
// message of its time (a binary search; ids whose message is not cached are passed over).
void CKeluChatSession::InsertByTime(const Hux::CStringW& localId, Hux::Time time) {
  if (messages_) {
    const size_t size = Loaded().size();
    size_t lo = 0;
    size_t hi = size;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      size_t probe = mid;
      CKeluMessage* message = nullptr;
      while (probe < hi && !(message = MessageOfId(Loaded().At(probe)))) ++probe;
      // If no id from mid up to hi has a message, there is nothing to compare in that half and the
      // search goes on below mid. For times 10, 20, 20, 30 and a new 20, lo moves to 3, then hi to
      // 3, so the id lands just before 30.
      if (!message || message->GetTime() > time) {
        hi = mid;
      } else {
        lo = probe + 1;
      }
    }
    while (lo < size && !MessageOfId(Loaded().At(lo))) ++lo;
    // After passing over ids without a message, lo stands at a newer message or at the end; at the
    // end the id is simply appended.
    if (lo < size) {
      LoadedForWrite().InsertAt(lo, localId);
      return;
    }
  }
  AppendLoadedId(localId);
}

void CKeluChatSession::AddMessage(CKeluMessage* message, int notify) {
  if (!message) return;
  bool changed = false;
  bool listChanged = false;
  // Strictly newer: a message with the same time as the last one does not replace it in the
  // summary.
  if (message->GetTime() > lastTime_) {
    if (message->CountsInSessionList()) {
      lastMessageId_ = message->GetLocalId();
      lastTime_ = message->GetTime();
      changed = listChanged = true;
    }
    AppendLoadedId(message->GetLocalId());
  } else if (Loaded().empty()) {
    // The store already holds the message; the newest page brings it in its place.
    std::vector<CKeluMessage*> page;
    OpenAndPage(page, 0, 15, 0, nullptr);
  } else if (!messages_) {
    AppendLoadedId(message->GetLocalId());
  } else if (message->IsHistoryMessage() || message->GetSubType() != 0) {
    // Ordinary messages that are not newer than the last one go to the end instead, in order of
    // arrival: one of time 100 that comes after one of 105 stands last.
    InsertByTime(message->GetLocalId(), message->GetTime());
  } else {
    AppendLoadedId(message->GetLocalId());
  }
  if (message->IsUnread() && message->CountsInSessionList()) {
    ++unreadCount_;
    changed = true;
  }
  // An unread count that grew without a new last message is saved with the list flag at 0.
  if (changed && sink_) sink_->SaveSession(this, notify ? listChanged : 0, 0);
}

// `before` must have been taken just before the message was added, since whatever changed in the
// summary after that is undone too. Nothing is saved here.
void CKeluChatSession::ForgetMessage(const Hux::CStringW& localId, const Summary& before) {
  RemoveLoadedId(localId);
  lastMessageId_ = before.lastMessageId;
  lastTime_ = before.lastTime;
  unreadCount_ = before.unreadCount;
}

void CKeluChatSession::InsertHistoryMessage(CKeluMessage* message) {
  if (!message) return;
  InsertByTime(message->GetLocalId(), message->GetTime());
  if (message->GetTime() > lastTime_ && message->CountsInSessionList()) {
    lastMessageId_ = message->GetLocalId();
    lastTime_ = message->GetTime();
    if (sink_) sink_->SaveSession(this, 0, 0);
  }
}

void CKeluChatSession::OnMessageRead(CKeluMessage* message) {
  if (!message) return;
  if (unreadCount_ > 0) {
    --unreadCount_;
    if (sink_) {
      // Set before SaveSession, so the session handed to the sink already carries the new marker
      // and count.
      readMarker_ = message->GetServerTimeMs();
      sink_->SaveSession(this, 0, 0);
      sink_->SendReadMark(sessionId_, message->GetReadMarkText());
    }
  }
  if (messages_) messages_->SaveMessage(message);
}

int CKeluChatSession::MarkAllRead() {
  if (unreadCount_ == 0) return 0;
  // The unread ones may have come in an earlier run and not be in memory: without them there is no position to keep
  // or to tell the server.
  if (unreadCount_ >= 100 || Loaded().size() < static_cast<size_t>(std::min(unreadCount_, kMarkAllReadPage))) {
    std::vector<CKeluMessage*> page;
    OpenAndPage(page, 0, kMarkAllReadPage, 0, nullptr);
  }
  bool found = false;
  int64_t newest = 0;
  Hux::CStringW newestText;
  // The unread ones are the newest: the newest page is read from the store where the cache released it.
  // Older messages not in memory are marked read in the store with the session below.
  const size_t size = Loaded().size();
  const size_t newestPage = std::min<size_t>(static_cast<size_t>(unreadCount_), kMarkAllReadPage);
  // With 500 loaded and 30 unread, ids from index 470 on are read from the store if need be and
  // older ones only peeked at. With 20 loaded and 30 unread it is 0, so all of them are.
  const size_t readFrom = size - std::min(size, newestPage);
  size_t index = 0;
  Loaded().VisitUntil([&](const Hux::CStringW& id) {
    CKeluMessage* message = index++ >= readFrom ? MessageOfId(id) : PeekMessage(id);
    if (!message) return false;
    if (message->IsUnread()) {
      int64_t serverMs = message->GetServerTimeMs();
      // The greatest server time is searched for because the window's order does not follow it.
      // `found` lets the first unread message count whatever its time.
      if (!found || serverMs > newest) {
        found = true;
        newest = serverMs;
        newestText = message->GetReadMarkText();
      }
    }
    message->SetReadDirect(1);
    return false;
  });
  std::vector<Hux::CStringW> marks{newestText};
  // The count must still be the old one here; it is set to 0 only after this call.
  if (sink_) sink_->SendReadMarks(sessionId_, marks, unreadCount_);
  std::set<int64_t> times;
  for (const auto& text : marks) {
    int64_t value = 0;
    // Text that is not a number is left out, and with no number at all the read marker stays where
    // it was.
    if (Hux::StringToInt64(text, &value)) times.insert(value);
  }
  if (!times.empty()) readMarker_ = *times.rbegin();
  unreadCount_ = 0;
  if (sink_) sink_->SaveSession(this, 1, 1);
  return 1;
}

void CKeluChatSession::UpdateReadMarker(int64_t marker, int rearm, int* changed, int64_t* previous) {
  if (rearm) firstPagePending_ = 1;
  if (previous) *previous = readMarker_;
  if (changed) *changed = 0;
  // The marker only moves forward here. An equal or older one changes nothing, though *previous is
  // still filled in and `rearm` has already taken effect.
  if (readMarker_ >= marker) return;
  readMarker_ = marker;
  if (rearm && unreadCount_ == 0) return;
  if (messages_) {
    Loaded().VisitUntil([&](const Hux::CStringW& id) {
      // Messages not in memory take the marker in the store (SaveSessionValues below).
      CKeluMessage* message = PeekMessage(id);
      // The marker itself is included: at 5000, a message of 5000 becomes read and one of 5001
      // stays unread.
      if (message && message->IsUnread() && message->GetServerTimeMs() <= marker) message->SetReadDirect(1);
      return false;
    });
  }
  if (sink_) {
    int32_t before = unreadCount_;
    // The sink may write a new unread count through the pointer, so the old one is saved first for
    // comparison.
    sink_->SaveSessionValues(this, marker, &unreadCount_);
    if (changed) *changed = unreadCount_ != before;
  }
}

int CKeluChatSession::DeleteMessageImpl(const Hux::CStringW& localId, bool notify) {
  // An empty id stands for the whole session. The unread marks go in either case, but only a
  // deletion with `notify` has the sink clear the messages.
  if (localId.IsEmpty()) {
    ClearMarkedUnread();
    if (notify && sink_) return sink_->ClearSessionMessages(this);
    return 0;
  }
  if (!messages_) return 0;
  // Taken out first, so that Back() below gives the newest of the remaining ids.
  RemoveLoadedId(localId);
  bool changed = false;
  bool listChanged = false;
  if (CKeluMessage* message = MessageOfId(localId)) {
    if (IsMessageMarkedUnread(message->GetMessageId())) MarkByMessage(message, false);
    if (notify && sink_) sink_->SyncDeletedMessage(this, message, 0);
    if (message->IsUnread() && unreadCount_ > 0) {
      --unreadCount_;
      changed = true;
      if (sink_) {
        sink_->SendReadMark(sessionId_, message->GetReadMarkText());
        readMarker_ = message->GetServerTimeMs();
      }
    }
  }
  // The store may delete the message object with its row.
  int result = messages_->DeleteMessageByRowId(sessionId_, localId);
  if (localId == lastMessageId_) {
    // Deleting c from a, b, c makes b the last message; an emptied window leaves an empty id and a
    // null time.
    lastMessageId_ = Loaded().empty() ? Hux::CStringW() : Loaded().Back();
    CKeluMessage* last = lastMessageId_.IsEmpty() ? nullptr : MessageOfId(lastMessageId_);
    lastTime_ = last ? last->GetTime() : Hux::Time();
    changed = listChanged = true;
  }
  // The save is the left operand so that it runs even when the deletion failed; the result is 1
  // only if both succeeded.
  if (changed && sink_) result = (sink_->SaveSession(this, listChanged, 0) && result) ? 1 : 0;
  return result;
}

}  // namespace ns_kelu_messager

// The session list: look-ups, creation, deletion, filters and the session orders.

#include <algorithm>
#include <numeric>

#include "kelu_data/messenger_db.h"
#include "messenger_store/channel_notify_lists.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_data.h"
#include "sync/notification_setting_mgr_impl.h"

namespace ns_kelu_messager {

namespace {

// What the unread-first order compares, read once per session and sort.
struct UnreadKey {
  // Unread messages plus the marked-unread count. The order asks only whether it is above zero.
  int weight = 0;
  bool quiet = false;
  Hux::Time last;
};

// True means a comes first: the newer time goes ahead and a missing time goes last. Two missing
// times are equal, so neither goes ahead, as std::sort requires.
bool TimeLess(Hux::Time a, Hux::Time b) {
  if (a.is_null() || b.is_null()) return !a.is_null() && b.is_null();
  return a > b;
}

// Unread sessions come before read ones. Among unread ones, those outside the quiet channels go
// first if lists are given, then the newest. One unread message from today goes ahead of fifty
// from yesterday, as the amount does not count. Read sessions go by time alone, quiet or not.
bool UnreadKeyLess(const UnreadKey& a, const UnreadKey& b, bool withLists) {
  if (a.weight > 0 && b.weight == 0) return true;
  if (a.weight == 0 && b.weight > 0) return false;
  if (a.weight > 0 && withLists && a.quiet != b.quiet) return !a.quiet;
  return TimeLess(a.last, b.last);
}

// Muted and mention-only channels rank alike, so they share one set; without lists it is empty.
std::set<Hux::CStringW> QuietChannels(IChannelNotifyLists* lists) {
  std::vector<Hux::CStringW> ids;
  if (lists) {
    lists->GetMutedChannels(ids);
    lists->GetMentionOnlyChannels(ids);
  }
  return std::set<Hux::CStringW>(ids.begin(), ids.end());
}

UnreadKey KeyOf(CKeluChatSession* session, const std::set<Hux::CStringW>& quiet) {
  UnreadKey key;
  key.weight = session->GetUnreadCount() + session->CountMarkedUnread();
  key.quiet = !quiet.empty() && quiet.count(session->SessionIdRef()) != 0;
  key.last = session->GetLastMessageTime();
  return key;
}

// Records every false answer in the caller's flag, as the comparators of the model do.
template <typename Less>
auto Recording(Less less, int* flag) {
  // The flag is only ever raised, so the caller has to zero it beforehand. It is held by pointer
  // because std::sort copies its comparator; the copies all write to the same place.
  return [less, flag](const auto& a, const auto& b) {
    bool answer = less(a, b);
    if (!answer && flag) *flag = 1;
    return answer;
  };
}

}  // namespace

bool SessionUnreadFirstOrder(CKeluChatSession* a, CKeluChatSession* b, IChannelNotifyLists* lists) {
  // A null on either side answers false both ways, so such a pair counts as equal.
  if (!a || !b) return false;
  // Rebuilt at each call, which suits a single comparison; SortSessionsWith reads it once per sort
  // instead.
  std::set<Hux::CStringW> quiet = QuietChannels(lists);
  return UnreadKeyLess(KeyOf(a, quiet), KeyOf(b, quiet), lists != nullptr);
}

bool SessionTimeOrder(const CKeluChatSession* a, const CKeluChatSession* b) {
  if (!a || !b) return false;
  return TimeLess(a->GetLastMessageTime(), b->GetLastMessageTime());
}

namespace {

// The view points into the session's own id text, so it is valid only while the session lives and
// keeps its id.
std::u16string_view SessionKey(CKeluChatSession* const& session) { return session->SessionIdRef().view(); }

}  // namespace

bool CKeluMessengerData::IndexSessionOnce(JidIndex<CKeluChatSession*>& index, CKeluChatSession* session) {
  const std::u16string_view id = SessionKey(session);
  const uint64_t hash = HashJid(id);
  // InsertNew is reached only for an id not yet present. The first session with an id therefore
  // keeps the place, and a later one is reported by false.
  if (index.Find(id, hash, SessionKey)) return false;
  index.InsertNew(hash, session);
  return true;
}

void CKeluMessengerData::IndexSessions() const {
  sessionIndex_.Clear();
  sessionIndex_.Reserve(sessions_.size());
  // Lowered before the loop so that repeats since deleted no longer force FindSession to walk the
  // list.
  sessionIdsRepeat_ = false;
  for (const auto& session : sessions_) {
    if (session && !IndexSessionOnce(sessionIndex_, session.get())) sessionIdsRepeat_ = true;
  }
  sessionIndexStale_ = false;
}

void CKeluMessengerData::AddToSessionIndex(CKeluChatSession* session) {
  // A stale index is rebuilt from sessions_ at the next look-up. That finds this session too,
  // provided the caller has put it in the list first, as both callers here do.
  if (sessionIndexStale_) return;
  if (!IndexSessionOnce(sessionIndex_, session)) sessionIdsRepeat_ = true;
}

CKeluChatSession* CKeluMessengerData::FindSession(const Hux::CStringW& id) const {
  if (id.IsEmpty()) return nullptr;
  // Must come before the repeat check, because the rebuild is what settles sessionIdsRepeat_.
  if (sessionIndexStale_) IndexSessions();
  // With ids A, B, A the index knows only the A that was first when indexed. After a sort the
  // other may stand in front, so the list itself is walked and its first match wins.
  if (sessionIdsRepeat_) {
    for (const auto& session : sessions_)
      if (session && session->SessionIdRef() == id) return session.get();
    return nullptr;
  }
  CKeluChatSession* const* found = sessionIndex_.Find(id.view(), HashJid(id.view()), SessionKey);
  return found ? *found : nullptr;
}

CKeluChatSession* CKeluMessengerData::GetSessionAt(int index) const {
  if (index < 0 || index >= static_cast<int>(sessions_.size())) return nullptr;
  return sessions_[static_cast<size_t>(index)].get();
}

// Creates a session only for an id known as a group or a buddy; one known as both becomes a group
// session. The created mark is set to 1 on creation and otherwise not touched, so the caller
// clears it first.
CKeluChatSession* CKeluMessengerData::GetOrCreateSession(const Hux::CStringW& id, int* created) {
  if (id.IsEmpty()) return nullptr;
  if (CKeluChatSession* session = FindSession(id)) return session;
  bool isGroup;
  if (FindGroup(id)) {
    isGroup = true;
  } else if (vcards_.FindBuddy(id)) {
    isGroup = false;
  } else {
    return nullptr;
  }
  CKeluChatSession* session = NewSession();
  if (isGroup) {
    session->SetGroupSession(id);
  } else {
    session->SetBuddySession(id);
  }
  // The id is set by now, as the index hashes it and the row copies it. From here on sessions_
  // owns the session.
  sessions_.emplace_back(session);
  AddToSessionIndex(session);
  AddSessionRow(session);
  if (created) *created = 1;
  return session;
}

void CKeluMessengerData::AddSessionRow(CKeluChatSession* session) {
  if (!db_) return;
  // Inside the drain's commit a new chat's row waits with the others, to be written once with what its messages
  // made of it: in the order of its last save, the table ends as writing it now and again later would leave it.
  if (InSessionRowBatch()) {
    MarkSessionRowDue(session);
    return;
  }
  SessionRow row;
  row.session_id = session->GetSessionId();
  row.is_group = session->IsGroup() ? 1 : 0;
  db_->AddSession(row);
}

// Does not look for an existing session: a second one with the same jid is appended too and turns
// on the repeat handling in FindSession.
CKeluChatSession* CKeluMessengerData::AppendGroupSession(const Hux::CStringW& jid) {
  CKeluChatSession* session = NewSession();
  session->SetGroupSession(jid);
  sessions_.emplace_back(session);
  AddToSessionIndex(session);
  AddSessionRow(session);
  return session;
}

int CKeluMessengerData::DeleteSession(const Hux::CStringW& id) {
  CKeluChatSession* session = FindSession(id);
  if (!session) return 0;
  int result = ClearSessionMessages(session);
  if (db_) {
    // Rows still waiting are written before the delete; written after it, this session's row would
    // come back.
    WriteDueSessionRows();
    db_->DeleteSession(id);
  }
  // The view holds bare pointers, so it lets go before the next line destroys the session. That
  // line compares addresses, not ids: another session with the same id stays in the list. The id
  // is not read after this, so the caller may pass the session's own text.
  std::erase(sessionView_, session);
  std::erase_if(sessions_, [session](const auto& s) { return s.get() == session; });
  SessionsChanged();
  return result;
}

int CKeluMessengerData::GetTotalUnreadCount() const {
  int total = 0;
  // The marked-unread count, which does weigh in the sort, is not added here.
  for (const auto& session : sessions_) total += session->GetUnreadCount();
  return total;
}

void CKeluMessengerData::ApplyReadMarkToSessions(const std::set<Hux::CStringW>& ids, int64_t readMark, int* changed) {
  if (readMark <= 0) return;
  for (const auto& session : sessions_) {
    if (!ids.count(session->GetSessionId())) continue;
    // Fresh for each session. The caller's mark is only raised, so one session without a change
    // cannot undo another's.
    int one = 0;
    session->UpdateReadMarker(readMark, 1, &one, nullptr);
    if (one && changed) *changed = 1;
  }
}

// Each filter bit drops one kind of session, and a filter of 0 takes them all. A chat without
// messages but marked unread is dropped by kSessionFilterEmptyChat and kept by
// kSessionFilterEmptyChatUnmarked. The pointers handed out are borrowed from sessions_.
void CKeluMessengerData::CollectSessions(int filter, std::vector<CKeluChatSession*>& out) const {
  out.clear();
  for (const auto& owned : sessions_) {
    CKeluChatSession* session = owned.get();
    if (filter != 0) {
      bool empty = session->GetLastMessage() == nullptr;
      bool group = session->IsGroup() != 0;
      if ((filter & kSessionFilterHidden) && hiddenSessions_.count(session->GetSessionId())) continue;
      if ((filter & kSessionFilterEmptyChat) && empty && !group) continue;
      if ((filter & kSessionFilterEmptyChatUnmarked) && empty && !group && session->CountMarkedUnread() == 0) continue;
      if ((filter & kSessionFilterEmptyGroup) && empty && group) continue;
    }
    out.push_back(session);
  }
}

// Rebuilds the view that GetSessionListAt reads, so it has to be called before going through the
// indexes. A session created later shows up only after the next count.
int CKeluMessengerData::GetSessionListCount() {
  CollectSessions(kSessionListFilter, sessionView_);
  return static_cast<int>(sessionView_.size());
}

CKeluChatSession* CKeluMessengerData::GetSessionListAt(int index) const {
  if (index < 0 || index >= static_cast<int>(sessionView_.size())) return nullptr;
  return sessionView_[static_cast<size_t>(index)];
}

// Appends to out without clearing it. A group session whose group is no longer known is passed
// over.
int CKeluMessengerData::CollectGroupSessionsInIdSetB(std::vector<CKeluChatSession*>& out) const {
  for (const auto& session : sessions_) {
    if (!session->IsGroup() || !FindGroup(session->GetSessionId())) continue;
    if (std::find(idSetB_.begin(), idSetB_.end(), session->GetSessionId()) != idSetB_.end())
      out.push_back(session.get());
  }
  return 1;
}

IChannelNotifyLists* CKeluMessengerData::SinkChannelLists() const {
  if (!sink_) return nullptr;
  // Gives null when the manager does not offer the lists; sorting then ignores quiet channels.
  return dynamic_cast<IChannelNotifyLists*>(sink_->GetNotificationSettingMgr());
}

void CKeluMessengerData::SortSessions(int* flag, ns_im_notification::NotificationSettingMgrImpl* mgr) {
  SortSessionsWith(flag, dynamic_cast<IChannelNotifyLists*>(mgr));
}

void CKeluMessengerData::SortSessionsAdapter() {
  int flag = 0;
  SortSessionsWith(&flag, SinkChannelLists());
}

void CKeluMessengerData::SortSessionsWith(int* flag, IChannelNotifyLists* lists) {
  // Null entries never stay in the vector (nor in the index); the keys are read once, not per comparison. The
  // index stays: an id still names the same session, and with repeated ids look-ups walk the new order.
  std::erase_if(sessions_, [](const auto& s) { return !s; });
  std::set<Hux::CStringW> quiet = QuietChannels(lists);
  std::vector<UnreadKey> keys;
  keys.reserve(sessions_.size());
  // keys[i] belongs to sessions_[i]. The nulls are gone by now, so the positions match and KeyOf
  // gets a real session.
  for (const auto& session : sessions_) keys.push_back(KeyOf(session.get(), quiet));
  bool withLists = lists != nullptr;
  // Already in strict order (no two alike): that order is the only sorted one, so the sort is skipped. Its answer
  // is kept: a sort of two or more answers false at least once.
  bool strict = true;
  // Two equal neighbours end the check, as the order is then not the only one possible. With no
  // session or just one, strict stays true and the flag is not touched.
  for (size_t i = 1; strict && i < keys.size(); ++i) strict = UnreadKeyLess(keys[i - 1], keys[i], withLists);
  if (strict) {
    if (flag && keys.size() >= 2) *flag = 1;
    return;
  }
  // In strict reverse order, as rows stored oldest first load, the one sorted order is the reverse.
  bool reversed = true;
  // Read sessions with times 1, 2, 3 pass here and become 3, 2, 1. At least two sessions are
  // present at this point, so the flag needs no size check.
  for (size_t i = 1; reversed && i < keys.size(); ++i) reversed = UnreadKeyLess(keys[i], keys[i - 1], withLists);
  if (reversed) {
    if (flag) *flag = 1;
    std::reverse(sessions_.begin(), sessions_.end());
    return;
  }
  // Positions are sorted rather than sessions, so the keys stay in place while compared. An order
  // of 2, 0, 1 puts the old third session first. Equal keys may end up either way round, as
  // std::sort is not stable.
  std::vector<size_t> order(sessions_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(
      order.begin(), order.end(),
      Recording([&keys, withLists](size_t a, size_t b) { return UnreadKeyLess(keys[a], keys[b], withLists); }, flag));
  std::vector<std::unique_ptr<CKeluChatSession>> sorted;
  sorted.reserve(sessions_.size());
  // Each position occurs once, so no pointer is moved twice. The sessions keep their addresses,
  // which keeps the pointers in the index and the view good.
  for (size_t i : order) sorted.push_back(std::move(sessions_[i]));
  sessions_ = std::move(sorted);
}

void CKeluMessengerData::SortIdsByGroupOrder(std::vector<Hux::CStringW>& jids, int* flag) {
  auto less = [this](const Hux::CStringW& a, const Hux::CStringW& b) {
    CKeluGroup* ga = FindGroup(a);
    CKeluGroup* gb = FindGroup(b);
    if (!ga || !gb) return false;
    bool fa = ga->CheckFlagBits3And4() != 0;
    bool fb = gb->CheckFlagBits3And4() != 0;
    // Groups with a nonzero flag check go first whatever their times; only within the same kind
    // does the newest message decide.
    if (fa != fb) return fa;
    return SessionTimeOrder(FindSession(a), FindSession(b));
  };
  std::sort(jids.begin(), jids.end(), Recording(less, flag));
}

void CKeluMessengerData::SortIdsByTime(std::vector<Hux::CStringW>& ids, int* flag) {
  auto less = [this](const Hux::CStringW& a, const Hux::CStringW& b) {
    return SessionTimeOrder(FindSession(a), FindSession(b));
  };
  std::sort(ids.begin(), ids.end(), Recording(less, flag));
}

void CKeluMessengerData::SortIdsUnreadLast(std::vector<Hux::CStringW>& ids,
                                           ns_im_notification::NotificationSettingMgrImpl* mgr, int* flag) {
  IChannelNotifyLists* lists = dynamic_cast<IChannelNotifyLists*>(mgr);
  std::set<Hux::CStringW> quiet = QuietChannels(lists);
  std::map<Hux::CStringW, UnreadKey> keys;
  // Keys are read before sorting, so a comparison costs two map look-ups and reads no session.
  for (const auto& id : ids)
    if (CKeluChatSession* session = FindSession(id)) keys.emplace(id, KeyOf(session, quiet));
  bool withLists = lists != nullptr;
  auto less = [&keys, withLists](const Hux::CStringW& a, const Hux::CStringW& b) {
    auto ka = keys.find(a), kb = keys.find(b);
    if (ka == keys.end() || kb == keys.end()) return false;
    // The swapped arguments turn the session order round: read sessions first, oldest ahead, then
    // quiet unread ones, then the other unread ones with the newest at the very end.
    return UnreadKeyLess(kb->second, ka->second, withLists);
  };
  std::sort(ids.begin(), ids.end(), Recording(less, flag));
}

}  // namespace ns_kelu_messager

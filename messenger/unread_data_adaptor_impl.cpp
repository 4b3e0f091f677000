#include "messenger/unread_data_adaptor_impl.h"

#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {
constexpr uint64_t kMarksFetched = 1;
}  // namespace

UnreadDataAdaptorImpl::UnreadDataAdaptorImpl() : markMgr_(std::make_unique<MarkMSGMgrImpl>()) {
  markMgr_->AddListener(this);
}

UnreadDataAdaptorImpl::~UnreadDataAdaptorImpl() {
  markMgr_.reset();
  states_.clear();
}

MarkUnreadItem UnreadDataAdaptorImpl::ItemOf(const MarkUnreadRecord& record) {
  MarkUnreadItem item;
  item.sessionId = record.sessionId;
  item.messageId = record.messageId;
  item.serverTime = record.serverTimeMs;
  return item;
}

bool UnreadDataAdaptorImpl::HoldsMarkedMessage(CKeluChatSession* session, const MarkUnreadItem& mark) {
  if (!mark.messageId.IsEmpty() && session->FindMessageById(mark.messageId)) return true;
  return session->FindMessageByTime(mark.serverTime) != nullptr;
}

int UnreadDataAdaptorImpl::IsSessionDataReady(const Hux::CStringW& sessionId) {
  // Asking leaves no entry behind: a sort asks once per session.
  if (readyForAll_) return 1;
  auto it = states_.find(sessionId);
  return it != states_.end() && (it->second & kMarksFetched) ? 1 : 0;
}

void UnreadDataAdaptorImpl::SetSessionSynced(const Hux::CStringW& sessionId) {
  if (!sessionId.IsEmpty()) states_[sessionId] |= kMarksFetched;
}

int32_t UnreadDataAdaptorImpl::GetSessionDataState(const Hux::CStringW& sessionId) const {
  auto it = sessionId.IsEmpty() ? states_.end() : states_.find(sessionId);
  return it == states_.end() ? 0 : static_cast<int32_t>(it->second & 0xffffffffu);
}

int64_t UnreadDataAdaptorImpl::GetSessionUnreadCount(const Hux::CStringW& sessionId) {
  if (!sessions_) return 0;
  CKeluChatSession* session = sessions_->FindSession(sessionId);
  int64_t count = session ? session->GetUnreadCount() : 0;
  std::vector<MarkUnreadItem> marks;
  if (!markMgr_ || !IsSessionDataReady(sessionId) || !markMgr_->GetMarksOfSession(sessionId, &marks)) return count;
  // A marked message the session holds counts already in its unread count. A mark names its message by
  // server time, as the server keeps it; the message id, when the mark carries one, is only the quicker way.
  for (const MarkUnreadItem& mark : marks) {
    if (!session || !HoldsMarkedMessage(session, mark)) ++count;
  }
  return count;
}

int64_t UnreadDataAdaptorImpl::GetMarkedUnreadTotal() {
  std::vector<MarkUnreadItem> marks;
  if (!markMgr_ || !IsSessionDataReady(Hux::CStringW()) || !markMgr_->GetAllMarks(&marks)) return 0;
  return static_cast<int64_t>(marks.size());
}

int UnreadDataAdaptorImpl::GetSessionMarkedUnread(const Hux::CStringW& sessionId, std::vector<MarkUnreadItem>* out) {
  if (!markMgr_ || !out || !IsSessionDataReady(sessionId)) return 0;
  return markMgr_->GetMarksOfSession(sessionId, out);
}

int64_t UnreadDataAdaptorImpl::GetSessionMarkedUnreadCount(const Hux::CStringW& sessionId) {
  std::vector<MarkUnreadItem> marks;
  return GetSessionMarkedUnread(sessionId, &marks) ? static_cast<int64_t>(marks.size()) : 0;
}

bool UnreadDataAdaptorImpl::GetSessionMarkedUnread(const Hux::CStringW& sessionId, std::vector<MarkUnreadRecord>& out) {
  std::vector<MarkUnreadItem> marks;
  if (!GetSessionMarkedUnread(sessionId, &marks)) return false;
  for (const MarkUnreadItem& mark : marks) out.push_back({mark.sessionId, mark.messageId, mark.serverTime});
  return true;
}

int UnreadDataAdaptorImpl::IsMessageMarkedUnread(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) {
  std::vector<MarkUnreadItem> marks;
  if (!sessions_ || !GetSessionMarkedUnread(sessionId, &marks)) return 0;
  CKeluChatSession* session = sessions_->FindSession(sessionId);
  CKeluMessage* message = session ? session->FindMessageById(messageId) : nullptr;
  if (!message) return 0;
  for (const MarkUnreadItem& mark : marks) {
    if (mark.serverTime == message->GetServerTimeMs()) return 1;
  }
  return 0;
}

int UnreadDataAdaptorImpl::MarkUnread(const MarkUnreadItem& item) { return markMgr_ ? markMgr_->MarkUnread(item) : 0; }

int UnreadDataAdaptorImpl::UnmarkUnread(const MarkUnreadItem& item) {
  return markMgr_ ? markMgr_->UnmarkUnread(item) : 0;
}

int UnreadDataAdaptorImpl::UnmarkAllOfSession(const Hux::CStringW& sessionId) {
  return markMgr_ ? markMgr_->UnmarkAllOfSession(sessionId) : 0;
}

void UnreadDataAdaptorImpl::StopMarkSync() {
  if (markMgr_) markMgr_->StopSync();
}

void UnreadDataAdaptorImpl::SyncMarksIfDue() {
  if (markMgr_) markMgr_->SyncIfDue();
}

void UnreadDataAdaptorImpl::OnMarksChanged() {
  readyForAll_ = true;
  std::vector<MarkUnreadItem> marks;
  if (sessions_ && markMgr_ && markMgr_->GetAllMarks(&marks)) {
    // Marked sessions exist in the store, also those without a local message.
    for (const MarkUnreadItem& mark : marks) {
      int created = 0;
      sessions_->GetOrCreateSessionAdapter(mark.sessionId, &created);
    }
  }
  if (ui_) ui_->OnMarkedUnreadLoaded();
}

}  // namespace ns_kelu_messager

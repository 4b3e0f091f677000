// Server pushes of mark-unread changes, handed to the mark-unread manager.

#include <cstdlib>
#include <string>

#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger/unread_data_adaptor_impl.h"

namespace ns_kelu_messager {

namespace {
// A decimal server time in milliseconds; false for anything else.
bool ParseServerTime(const std::string& text, int64_t* out) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}
}  // namespace

int32_t CKeluMessenger::OnMarkUnreadChanged(const Hux::CStringA& text, int32_t value) {
  MarkMSGMgrImpl* manager = unreadAdaptor_ ? unreadAdaptor_->GetMarkMsgMgr() : nullptr;
  return manager ? manager->ApplyServerMarkText(text, value) : 0;
}

// Pairs of (session id, server time), both UTF-8; a pair that does not read is skipped. A session the pairs
// name loses its session mark and is made when missing; either change tells the UI once.
int32_t CKeluMessenger::OnMarkUnreadSessions(const qvx_xmpp::MarkUnreadRecord& record) {
  MarkMSGMgrImpl* manager = unreadAdaptor_ ? unreadAdaptor_->GetMarkMsgMgr() : nullptr;
  if (!manager) return 0;
  MarkMessageMgr::MarkRecord marks;
  marks.kind = record.code;
  bool changed = false;
  for (const auto& [session, time] : record.sessions) {
    MarkUnreadItem item;
    item.sessionId = Hux::FromUtf8(session);
    if (item.sessionId.IsEmpty() || !ParseServerTime(time, &item.serverTime)) continue;
    if (data_.DropSessionMark(item.sessionId)) changed = true;
    int created = 0;
    data_.GetOrCreateSession(item.sessionId, &created);
    if (created) changed = true;
    marks.sessions[item.sessionId].push_back(item);
  }
  const int32_t result = manager->ApplyMarkRecord(marks);
  if (changed && ui_) ui_->OnMarkUnreadSessionsChanged();
  return result;
}

}  // namespace ns_kelu_messager

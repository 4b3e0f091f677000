#pragma once
// The chat sessions' view of unread data: per-session unread counts that include marked messages the
// store does not hold, the marked-unread lists and a per-session data state. Marks count for a session
// once its marked data was fetched (SetSessionSynced), or for every session after the first
// marks-changed event. Owns the mark-unread manager. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "messenger/mark_msg_mgr_impl.h"
#include "messenger_store/chat_session_sink.h"

namespace ns_kelu_messager {

class CKeluMessengerData;
class IKeluMessengerUISink;

// Its operations are virtual: the host program reaches them from outside the module.
class UnreadDataAdaptorImpl : public IKeluUnreadDataAdaptor, public MarkMessageMgr::EventListener {
 public:
  UnreadDataAdaptorImpl();
  virtual ~UnreadDataAdaptorImpl();
  UnreadDataAdaptorImpl(const UnreadDataAdaptorImpl&) = delete;
  UnreadDataAdaptorImpl& operator=(const UnreadDataAdaptorImpl&) = delete;

  // Sessions are found (and created for marks) in the data store; the UI hears that marks loaded.
  void SetSessionContainer(CKeluMessengerData* sessions) { sessions_ = sessions; }
  void SetUISink(IKeluMessengerUISink* ui) { ui_ = ui; }

  // 1 when every session counts as fetched or this one's bit 0 is set; creates state 0 for a new id.
  virtual int IsSessionDataReady(const Hux::CStringW& sessionId);
  virtual void SetSessionSynced(const Hux::CStringW& sessionId);
  // The stored unread count plus, once ready, the marks of messages the session does not hold (matched by
  // message id or by server time, so a held message counts once).
  virtual int64_t GetSessionUnreadCount(const Hux::CStringW& sessionId);
  virtual int64_t GetMarkedUnreadTotal();
  virtual int64_t GetSessionMarkedUnreadCount(const Hux::CStringW& sessionId);
  virtual int GetSessionMarkedUnread(const Hux::CStringW& sessionId, std::vector<MarkUnreadItem>* out);
  virtual int32_t GetSessionDataState(const Hux::CStringW& sessionId) const;
  virtual int IsMessageMarkedUnread(const Hux::CStringW& sessionId, const Hux::CStringW& messageId);
  virtual int MarkUnread(const MarkUnreadItem& item);
  virtual int UnmarkUnread(const MarkUnreadItem& item);
  virtual int UnmarkAllOfSession(const Hux::CStringW& sessionId);
  virtual void StopMarkSync();
  virtual void StopMarkSyncAtReset() { StopMarkSync(); }
  // The user went away or the application became inactive.
  virtual void SyncMarksIfDue();
  void OnAppInactive() { SyncMarksIfDue(); }

  // MarkMessageMgr::EventListener
  void OnMarksChanged() override;

  // IKeluUnreadDataAdaptor, as the chat sessions ask.
  bool GetSessionMarkedUnread(const Hux::CStringW& sessionId, std::vector<MarkUnreadRecord>& out) override;
  bool GetSessionUnreadInfo(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) override {
    return IsMessageMarkedUnread(sessionId, messageId) != 0;
  }
  int MarkUnread(const MarkUnreadRecord& record) override { return MarkUnread(ItemOf(record)); }
  int UnmarkUnread(const MarkUnreadRecord& record) override { return UnmarkUnread(ItemOf(record)); }
  int ClearMarksOfKind(const Hux::CStringW& sessionId) override { return UnmarkAllOfSession(sessionId); }

  MarkMSGMgrImpl* GetMarkMsgMgr() const { return markMgr_.get(); }
  bool IsReadyForAll() const { return readyForAll_; }

 private:
  static MarkUnreadItem ItemOf(const MarkUnreadRecord& record);
  // Whether the session holds the mark's message: by its id, else by the server time the mark names.
  static bool HoldsMarkedMessage(CKeluChatSession* session, const MarkUnreadItem& mark);

  std::map<Hux::CStringW, uint64_t> states_;
  std::unique_ptr<MarkMSGMgrImpl> markMgr_;
  CKeluMessengerData* sessions_ = nullptr;  // not owned
  bool readyForAll_ = false;
  IKeluMessengerUISink* ui_ = nullptr;  // not owned
};

}  // namespace ns_kelu_messager

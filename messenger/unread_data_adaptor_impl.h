#pragma once
// Per-session unread counts that include marked messages not held locally.

#include <memory>

#include "messenger/mark_msg_mgr_impl.h"

namespace ns_kelu_messager {

class UnreadDataAdaptorImpl {
 public:
  UnreadDataAdaptorImpl();
  virtual ~UnreadDataAdaptorImpl();
  UnreadDataAdaptorImpl(const UnreadDataAdaptorImpl&) = delete;
  UnreadDataAdaptorImpl& operator=(const UnreadDataAdaptorImpl&) = delete;

  // The mark-unread manager whose sync service the application configures.
  MarkMSGMgrImpl* GetMarkMsgMgr() const { return markMgr_.get(); }
  void StopMarkSync();
  void OnAppInactive() {}

 private:
  std::unique_ptr<MarkMSGMgrImpl> markMgr_;
};

}  // namespace ns_kelu_messager

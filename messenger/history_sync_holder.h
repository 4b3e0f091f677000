#pragma once
// The messenger's hold on its history-sync helper: none until the messenger is wired, one per owner, gone at
// stop.

#include <memory>

#include "messenger/message_history_sync_helper.h"

namespace ns_kelu_messager {

class HistorySyncHolder {
 public:
  // No helper without an owner.
  void Create(IKeluMSGDataSyncSink* owner) {
    helper_ = owner ? std::make_unique<CKeluMessageHistorySyncHelper>(owner) : nullptr;
  }
  void ResetForAccount() {
    if (helper_) helper_->ResetForAccount();
  }
  void OnXmppDisconnected() {
    if (helper_) helper_->OnXmppDisconnected();
  }
  void Destroy() { helper_.reset(); }
  CKeluMessageHistorySyncHelper* Get() const { return helper_.get(); }

 private:
  std::unique_ptr<CKeluMessageHistorySyncHelper> helper_;
};

}  // namespace ns_kelu_messager

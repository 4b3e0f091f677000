#pragma once
// Whether the user is notified of a chat message: the policy chain over the notification setting manager.
// Answers 1 notify or 2 suppress; a null message is suppressed. Main thread only.

#include <memory>

#include "sync/message_filter_policies.h"

namespace ns_im_notification {

class MessageFilter {
 public:
  virtual ~MessageFilter() = default;
  virtual int Check(ns_kelu_messager::IKeluMessage* message) = 0;
};

class MessageFilterImpl : public MessageFilter {
 public:
  MessageFilterImpl(NotificationSettingMgrImpl* manager, ns_kelu_messager::IKeluMessenger* messenger);
  int Check(ns_kelu_messager::IKeluMessage* message) override;

  NotificationSettingMgrImpl* Manager() const { return manager_; }

 private:
  NotificationSettingMgrImpl* manager_;
  std::unique_ptr<GeneralPolicy> policy_;
};

}  // namespace ns_im_notification

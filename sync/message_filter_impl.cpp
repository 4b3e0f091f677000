/*
 * Builds the policy chain once, at construction, and narrows its answer to two values: a null
 * message is suppressed, and anything but an explicit suppress becomes notify.
 */
#include "sync/message_filter_impl.h"

namespace ns_im_notification {

MessageFilterImpl::MessageFilterImpl(NotificationSettingMgrImpl* manager, ns_kelu_messager::IKeluMessenger* messenger)
    : manager_(manager), policy_(std::make_unique<GeneralPolicy>()) {
  BuildPolicyLists(manager, policy_.get(), messenger);
}

int MessageFilterImpl::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message) return kFilterSuppress;
  return policy_ && policy_->Check(message) == kFilterSuppress ? kFilterSuppress : kFilterNotify;
}

}  // namespace ns_im_notification

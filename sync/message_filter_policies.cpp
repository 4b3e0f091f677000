#include "sync/message_filter_policies.h"

#include "messenger_store/kelu_message.h"
#include "sync/notification_setting_mgr_impl.h"

namespace ns_im_notification {

int SnoozePolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message || !manager_) return kFilterNoOpinion;
  return manager_->IsSnoozeActive() ? kFilterSuppress : kFilterNoOpinion;
}

int DNDPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message || !manager_) return kFilterNoOpinion;
  return !manager_->IsDndNowActive() && manager_->IsInDndPeriod() ? kFilterSuppress : kFilterNoOpinion;
}

int InCallPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message || !manager_) return kFilterNoOpinion;
  return manager_->IsInCall() ? kFilterSuppress : kFilterNoOpinion;
}

// The manager keeps no channel lists yet: each list read fails, which is no opinion.
int ChannelMutePolicy::Check(ns_kelu_messager::IKeluMessage*) { return kFilterNoOpinion; }
int MentionPolicy::Check(ns_kelu_messager::IKeluMessage*) { return kFilterNoOpinion; }
int ChannelPassPolicy::Check(ns_kelu_messager::IKeluMessage*) { return kFilterNoOpinion; }

int BlockAllPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message) return kFilterSuppress;
  // No manager, or an overall configuration that cannot be read (the manager keeps none yet): notify.
  return kFilterNotify;
}

int GeneralPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  for (const auto& policy : primary_) {
    const int answer = policy->Check(message);
    if (answer == kFilterNotify || answer == kFilterSuppress) return answer;
  }
  for (const auto& policy : fallback_) {
    if (policy->Check(message) == kFilterSuppress) return kFilterSuppress;
  }
  return kFilterNotify;
}

void BuildPolicyLists(NotificationSettingMgrImpl* manager, GeneralPolicy* policy,
                      ns_kelu_messager::IKeluMessenger* messenger) {
  if (!policy) return;
  std::vector<std::unique_ptr<FilterPolicy>> fallback;
  fallback.push_back(std::make_unique<BlockAllPolicy>(manager, messenger));
  policy->SetFallbackPolicies(std::move(fallback));
  std::vector<std::unique_ptr<FilterPolicy>> primary;
  primary.push_back(std::make_unique<SnoozePolicy>(manager));
  primary.push_back(std::make_unique<DNDPolicy>(manager));
  primary.push_back(std::make_unique<InCallPolicy>(manager));
  primary.push_back(std::make_unique<ChannelMutePolicy>(manager));
  primary.push_back(std::make_unique<MentionPolicy>(manager));
  primary.push_back(std::make_unique<ChannelPassPolicy>(manager));
  policy->SetPrimaryPolicies(std::move(primary));
}

}  // namespace ns_im_notification

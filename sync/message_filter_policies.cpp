/*
 * Decides on a message by asking small policies in turn: the first firm answer from the primary
 * list wins, and the overall configuration settles what is left. The three channel policies share
 * one ChannelLookup owned by the GeneralPolicy, filled by the first of them to ask and emptied
 * when the next check begins. BuildPolicyLists fixes the order, and with it which setting outranks
 * which.
 */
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
  // A suspended period gives no opinion rather than notify, so later policies can still suppress
  // the message.
  return !manager_->IsDndNowActive() && manager_->IsInDndPeriod() ? kFilterSuppress : kFilterNoOpinion;
}

int InCallPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message || !manager_) return kFilterNoOpinion;
  return manager_->GetInCallOptionValue() && manager_->IsInCall() ? kFilterSuppress : kFilterNoOpinion;
}

namespace {

bool Mentioned(ns_kelu_messager::IKeluMessage* message) {
  return message->MentionsSignedInUser() || message->MentionsAllMembers();
}

// The sign test matters because -1, the unreadable answer, has all bits set and would otherwise
// match any mode. With bits 4, only mode 2 is listed (1 << 2).
bool Listed(int bits, int mode) { return bits > 0 && (bits & (1 << mode)) != 0; }

}  // namespace

int ManagerPolicy::ChannelModes(ns_kelu_messager::IKeluMessage* message) {
  // The key is the message's address alone, which a later message may reuse; that is why
  // GeneralPolicy::Check empties the lookup first.
  if (lookup_ && lookup_->message == message) return lookup_->bits;
  const Hux::CStringW group = message->GetSessionId();
  const int bits = group.IsEmpty() ? 0 : manager_->GetChannelModeBits(group);
  // An unreadable -1 is kept too, so the other channel policies do not ask again.
  if (lookup_) *lookup_ = ChannelLookup{message, bits};
  return bits;
}

int ChannelMutePolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message || !manager_) return kFilterNoOpinion;
  return Listed(ChannelModes(message), kChannelModeOff) ? kFilterSuppress : kFilterNoOpinion;
}

int MentionPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message || !manager_) return kFilterNoOpinion;
  if (!Listed(ChannelModes(message), kChannelModeMention)) return kFilterNoOpinion;
  // Firm either way: a mention-only channel does not reach the overall configuration.
  return Mentioned(message) ? kFilterNotify : kFilterSuppress;
}

int ChannelPassPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message || !manager_) return kFilterNoOpinion;
  return Listed(ChannelModes(message), kChannelModeAll) ? kFilterNotify : kFilterNoOpinion;
}

int BlockAllPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  if (!message) return kFilterSuppress;
  if (!manager_) return kFilterNotify;
  NotifyOverallConfig config;
  if (!manager_->GetOverallConfig(config, 1)) return kFilterNotify;
  // Allow and deny mirror each other: with the one-to-one type, a group message is suppressed
  // under allow and notified under deny.
  if (config.action == kNotifyActionAllow) return MessageTest(message) ? kFilterNotify : kFilterSuppress;
  if (config.action == kNotifyActionDeny) return MessageTest(message) ? kFilterSuppress : kFilterNotify;
  return kFilterNotify;
}

bool BlockAllPolicy::MessageTest(ns_kelu_messager::IKeluMessage* message) {
  NotifyOverallConfig config;
  if (!message || !manager_ || !manager_->GetOverallConfig(config, 1)) return false;
  switch (config.type) {
    case kNotifyTypeP2P:
      return message->GetSessionId().IsEmpty();
    case kNotifyTypeHighlights:
      return Mentioned(message);
    case kNotifyTypeP2POrHighlights:
      return Mentioned(message) || message->GetSessionId().IsEmpty();
    default:
      // Other types match any message, so allow then notifies of all and deny suppresses all.
      return true;
  }
}

int GeneralPolicy::Check(ns_kelu_messager::IKeluMessage* message) {
  lookup_ = ChannelLookup();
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
  // The first three can only suppress and stand before the channel policies, so a channel set to
  // all messages stays silent during a snooze.
  primary.push_back(std::make_unique<SnoozePolicy>(manager));
  primary.push_back(std::make_unique<DNDPolicy>(manager));
  primary.push_back(std::make_unique<InCallPolicy>(manager));
  primary.push_back(std::make_unique<ChannelMutePolicy>(manager, policy->lookup()));
  primary.push_back(std::make_unique<MentionPolicy>(manager, policy->lookup()));
  primary.push_back(std::make_unique<ChannelPassPolicy>(manager, policy->lookup()));
  policy->SetPrimaryPolicies(std::move(primary));
}

}  // namespace ns_im_notification

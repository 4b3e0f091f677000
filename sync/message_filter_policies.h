#pragma once
// The policies of the message filter's chain. Each answers 0 (no opinion), 1 (notify) or 2 (suppress) for a
// message, reading the notification settings afresh through the manager on every check.
// Nothing stored for the in-call option reads as set, so a call suppresses; an overall configuration that
// cannot be read notifies.

#include <memory>
#include <vector>

namespace ns_kelu_messager {
class IKeluMessage;
class IKeluMessenger;
}  // namespace ns_kelu_messager

namespace ns_im_notification {

class NotificationSettingMgrImpl;

inline constexpr int kFilterNoOpinion = 0;
inline constexpr int kFilterNotify = 1;
inline constexpr int kFilterSuppress = 2;

class FilterPolicy {
 public:
  virtual ~FilterPolicy() = default;
  virtual int Check(ns_kelu_messager::IKeluMessage* message) = 0;
};

// A policy that reads one manager.
// What one check of the chain has looked up about the message's channel, so the three channel policies
// read it once; the chain clears it before each message.
struct ChannelLookup {
  const ns_kelu_messager::IKeluMessage* message = nullptr;
  int bits = 0;  // as the manager's GetChannelModeBits
};

class ManagerPolicy : public FilterPolicy {
 public:
  explicit ManagerPolicy(NotificationSettingMgrImpl* manager, ChannelLookup* lookup = nullptr)
      : manager_(manager), lookup_(lookup) {}

 protected:
  // The modes the message's channel is listed with (0 for a one-to-one message, -1 when unreadable).
  int ChannelModes(ns_kelu_messager::IKeluMessage* message);

  NotificationSettingMgrImpl* manager_;
  ChannelLookup* lookup_;  // the chain's, or null for a policy asked alone
};

class SnoozePolicy : public ManagerPolicy {
 public:
  using ManagerPolicy::ManagerPolicy;
  int Check(ns_kelu_messager::IKeluMessage* message) override;
};

// Do-not-disturb running and not suspended for this period.
class DNDPolicy : public ManagerPolicy {
 public:
  using ManagerPolicy::ManagerPolicy;
  int Check(ns_kelu_messager::IKeluMessage* message) override;
};

class InCallPolicy : public ManagerPolicy {
 public:
  using ManagerPolicy::ManagerPolicy;
  int Check(ns_kelu_messager::IKeluMessage* message) override;
};

// The channel lists (muted, mention-only, all messages) of a group message.
class ChannelMutePolicy : public ManagerPolicy {
 public:
  using ManagerPolicy::ManagerPolicy;
  int Check(ns_kelu_messager::IKeluMessage* message) override;
};

class MentionPolicy : public ManagerPolicy {
 public:
  using ManagerPolicy::ManagerPolicy;
  int Check(ns_kelu_messager::IKeluMessage* message) override;
};

class ChannelPassPolicy : public ManagerPolicy {
 public:
  using ManagerPolicy::ManagerPolicy;
  int Check(ns_kelu_messager::IKeluMessage* message) override;
};

// The overall configuration: the fallback when no primary policy has an opinion.
class BlockAllPolicy : public ManagerPolicy {
 public:
  BlockAllPolicy(NotificationSettingMgrImpl* manager, ns_kelu_messager::IKeluMessenger* messenger)
      : ManagerPolicy(manager), messenger_(messenger) {}
  int Check(ns_kelu_messager::IKeluMessage* message) override;
  // Whether the message is of the configured type.
  bool MessageTest(ns_kelu_messager::IKeluMessage* message);

 private:
  [[maybe_unused]] ns_kelu_messager::IKeluMessenger* messenger_;  // kept, not consulted
};

// The primary policies in order, then the fallback ones; owns them all.
class GeneralPolicy : public FilterPolicy {
 public:
  void SetFallbackPolicies(std::vector<std::unique_ptr<FilterPolicy>> policies) { fallback_ = std::move(policies); }
  void SetPrimaryPolicies(std::vector<std::unique_ptr<FilterPolicy>> policies) { primary_ = std::move(policies); }
  // The first primary answer of 1 or 2; else 2 when a fallback policy answers 2; else 1.
  int Check(ns_kelu_messager::IKeluMessage* message) override;
  ChannelLookup* lookup() { return &lookup_; }

 private:
  // Members go in reverse order: the fallback list is deleted before the primary one.
  std::vector<std::unique_ptr<FilterPolicy>> primary_;
  std::vector<std::unique_ptr<FilterPolicy>> fallback_;
  ChannelLookup lookup_;
};

// Fills the policy's lists: the overall configuration as fallback; snooze, do-not-disturb, in-call, channel
// mute, mention-only and all-messages channels as primary, in that order.
void BuildPolicyLists(NotificationSettingMgrImpl* manager, GeneralPolicy* policy,
                      ns_kelu_messager::IKeluMessenger* messenger);

}  // namespace ns_im_notification

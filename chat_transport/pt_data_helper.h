#pragma once
// The application's store for the legacy social-network chat and for the general client settings.

#include <cstdint>
#include <memory>
#include <vector>

#include "chat_transport/buddy_item.h"
#include "chat_transport/im_session.h"
#include "chat_transport/im_subscription.h"
#include "chat_transport/legacy_roster_item.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_buddy_helper.h"
#include "chat_transport/pt_setting_helper.h"
#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/prop_sections.h"
#include "hux/time.h"
#include "qvx_xmpp/im_message_param.h"

class ILegacyChatHost;

class CQVPTDataHelper : public IQVXPTBuddyHelper, public IQVPTSettingHelper, public Hux::IQVIdleHandler {
 public:
  static constexpr uint32_t kDefaultGeneral = 0x241090;
  static constexpr int kDefaultIdleMinutes = 2;
  static constexpr const char16_t* kSection = Hux::kPropSectionKeluChat;
  static constexpr const char16_t* kGeneralKey = u"com.kelu.pt.settings.general";
  static constexpr const char16_t* kGeneralExKey = u"com.kelu.pt.settings.general.ex";
  static constexpr const char16_t* kIdleMinutesKey = u"messenger.idle.inminutes";
  static constexpr const char16_t* kFeatureControlSection = u"FEATURE_CONTROL";
  static constexpr const char16_t* kFacebookSwitchKey = u"feature.login.disable.facebook";
  static constexpr const char16_t* kGoogleSwitchKey = u"feature.login.disable.google";
  // The general settings changed (UI event).
  static constexpr int kEventSettingsChanged = 17;
  // A pending refresh runs after this long, or at once after this many changes while they are counted.
  static constexpr int kRefreshDelayMs = 1000;
  static constexpr int kRefreshChangeLimit = 16;

  // List events (UI item events) of the buddy list, conversations and subscriptions.
  enum ItemEvent {
    kItemPresence = 0,
    kItemBuddyAdded = 1,
    kItemBuddyRemoving = 2,
    kItemBuddyRenamed = 3,
    kItemMessageFiled = 4,
    kItemMessageState = 5,
    kItemAvatarChanged = 7,
    kItemListRefreshed = 8,
    kItemMembersApplied = 17,
    kItemSubscriptionRequest = 21,
    kItemBuddyRecord = 22,
    kItemSubscriptionGone = 23,
  };
  // Facebook accounts fetch avatars of buddies coming online while fewer than this many were fetched.
  static constexpr int kOnlineAvatarLimit = 50;
  static constexpr size_t kBigRoster = 50;

  // `host` (not owned, may be null) is the application; partner hook 0 and the settings load run here.
  explicit CQVPTDataHelper(ILegacyChatHost* host = nullptr);
  virtual ~CQVPTDataHelper();
  CQVPTDataHelper(const CQVPTDataHelper&) = delete;
  CQVPTDataHelper& operator=(const CQVPTDataHelper&) = delete;

  // IQVXPTBuddyHelper
  int GetBuddyCount() const override { return static_cast<int>(buddies_.size()); }
  IQVXBuddyItem* GetBuddyAt(int index) const override;
  int IndexOfBuddy(const IQVXBuddyItem* buddy) const override;
  IQVXBuddyItem* FindBuddy(const Hux::CStringW& jid, const Hux::CStringW& second) const override;
  int SearchBuddies(const Hux::CStringW& text, std::vector<IQVXBuddyItem*>& out) const override;
  IQVXBuddyItem* GetOwnItem() const override { return own_.get(); }
  int GetUnreadCount() const override;

  // IQVPTSettingHelper
  int Reserved0() override { return -1; }
  void SetGeneralSettings(uint32_t value) override { general_ = value; }
  uint32_t GetGeneralSettings() const override { return general_; }
  void SetGeneralSettingsEx(uint32_t value) override { generalEx_ = value; }
  uint32_t GetGeneralSettingsEx() const override { return generalEx_; }
  int GetGeneralBit0() const override { return Bit(0x1); }
  int GetGeneralBit1() const override { return Bit(0x2); }
  int GetGeneralBit2() const override { return Bit(0x4); }
  int GetGeneralBit3() const override { return Bit(0x8); }
  int GetGeneralBit21() const override { return Bit(0x200000); }
  int GetGeneralBit4() const override { return Bit(0x10); }
  int GetGeneralBit20() const override { return Bit(0x100000); }
  int GetGeneralBit5() const override { return Bit(0x20); }
  int GetGeneralBit7() const override { return Bit(0x80); }
  void SetGeneralBit14(int flag) override { SetBitSaved(0x4000, flag); }
  int GetGeneralBit14() const override { return Bit(0x4000); }
  void SetGeneralBit17(int flag) override { SetBitSaved(0x20000, flag); }
  int GetGeneralBit17() const override { return Bit(0x20000); }
  void SetGeneralBit19(int flag) override { SetBitSaved(0x80000, flag); }
  int GetGeneralBit19() const override { return Bit(0x80000); }
  void SetGeneralBit25(int flag) override { SetBitSaved(0x2000000, flag); }
  int GetGeneralBit25() const override { return Bit(0x2000000); }
  void SetGeneralBit26(int flag) override { SetBitSaved(0x4000000, flag); }
  int GetGeneralBit26() const override { return Bit(0x4000000); }
  int Reserved24() override { return 1; }
  int Reserved25() override { return 1; }
  int GetGeneralExBit0() const override { return (generalEx_ & 0x1) ? 1 : 0; }
  int GetIdleMinutes() const override { return idleMinutes_; }
  void SetIdleMinutes(int minutes) override;
  LoginDomainFilter* GetLoginPolicy() override { return &loginPolicy_; }

  // Hux::IQVIdleHandler: coalesced list refresh.
  void OnIdle() override;
  Hux::TimeDelta IdleDueIn(Hux::Time now) override;

  // Operations the application object calls directly.
  int LoadSettings();
  int SaveGeneralSettings(uint32_t bits, int force);
  void SetGeneralBit7(int flag, int save) { SetBit(0x80, flag != 0, save); }
  void SetGeneralBit8Inverted(int flag, int save) { SetBit(0x100, flag == 0, save); }
  void SetGeneralBit10(int flag, int save) { SetBit(0x400, flag != 0, save); }
  void SetGeneralBit11(int flag, int save) { SetBit(0x800, flag != 0, save); }
  void SetGeneralBit12(int flag, int save) { SetBit(0x1000, flag != 0, save); }
  void SetGeneralBit15Inverted(int flag, int save) { SetBit(0x8000, flag == 0, save); }
  void SetGeneralBit22(int flag, int save) { SetBit(0x400000, flag != 0, save); }
  void SetGeneralBit28(int flag, int save) { SetBit(0x10000000, flag != 0, save); }
  // Writes the feature-control switches from a decimal 64-bit text (0x4 Facebook, 0x2 Google).
  void ApplyLoginSwitches(const Hux::CStringW& text);
  int GetGoogleSwitch() const { return googleSwitch_; }
  int GetFacebookSwitch() const { return facebookSwitch_; }
  // Keeps the id list handed over at sign-in (not owned) and marks the listed buddies as members.
  void LoadMemberIds(const std::vector<Hux::CStringW>* ids);
  Hux::CStringW GetOwnJid() const { return own_ ? own_->GetJid() : Hux::CStringW(); }
  Hux::CStringW GetOwnDisplayName() const { return own_ ? own_->GetDisplayName() : Hux::CStringW(); }
  const Hux::CStringW& GetOwnUserIdText() const { return ownSocialId_; }
  void SetOwnAvatarPath(const Hux::CStringW& path) { own_->SetLocalAvatarPath(path); }
  void SetOwnDisplayName(const Hux::CStringW& name) { own_->SetDisplayName(name); }
  void ScheduleRefresh(int skip);
  IQVXIMSession* FindSession(const Hux::CStringW& peer) const;

  // ---- Roster mirror, fed by the legacy chat manager ----
  // Drops every roster item, buddy and conversation, takes the new roster and replays held presence.
  void RebuildFromRoster(const Hux::CStringW& ownJid, std::vector<std::unique_ptr<LegacyRosterItem>> items);
  // A buddy update; answers the first buddy it created (null when none).
  CQVXBuddyItem* AddRosterItem(std::unique_ptr<LegacyRosterItem> item);
  // 3 when the jid is not a roster item.
  int RemoveRosterBuddies(const Hux::CStringW& jid);
  int RenameRosterBuddies(const Hux::CStringW& jid, const Hux::CStringW& name);
  void DeleteSubscribedBuddies(const Hux::CStringW& jid);
  // Answers the buddy whose presence changed (null when none); `fetchAvatar` is set when the caller should
  // fetch that buddy's avatar now.
  CQVXBuddyItem* ApplyPresence(const Hux::CStringW& jid, const Hux::CStringW& resource, int state,
                               const Hux::CStringW& status, bool* fetchAvatar = nullptr);
  // 3 when the jid is not a roster item.
  int SetBuddyInfo(const Hux::CStringW& jid, const Hux::CStringW& avatar);
  void ApplyBuddyRecord(const Hux::CStringW& jid, int subscription, const Hux::CStringW& name);
  LegacyRosterItem* FindRosterItem(const Hux::CStringW& jid) const;
  int GetRosterItemCount() const { return static_cast<int>(rosterItems_.size()); }
  int GetPendingPresenceCount() const { return static_cast<int>(pendingPresence_.size()); }
  void SetOwnJid(const Hux::CStringW& jid);

  // ---- Conversations ----
  void FileMessage(const qvx_xmpp::IMMessageParam& record, int secondValue, bool outgoing);
  IQVXIMMessage* CreateMessage(const Hux::CStringW& peer);
  void OnMessageState(void* record);
  // Unread messages of the conversation with a jid.
  int UnreadCountOf(const Hux::CStringW& jid) const;

  // ---- Subscriptions ----
  void AddSubscription(const Hux::CStringW& jid);
  void WithdrawSubscription(const Hux::CStringW& jid);
  int GetSubscriptions(std::vector<IQVIMSubscription*>& out) const;
  void DropSubscription(const Hux::CStringW& jid);
  void SetSubscriptionState(const Hux::CStringW& jid, int state);

  int GetPendingChanges() const { return pendingChanges_; }
  int GetRefreshCount() const { return refreshCount_; }

 private:
  int Bit(uint32_t mask) const { return (general_ & mask) ? 1 : 0; }
  void SetBit(uint32_t mask, bool on, int save);
  void SetBitSaved(uint32_t mask, int flag) { SetBit(mask, flag != 0, 1); }
  int WriteGeneral(uint32_t bits);
  void Refresh();
  void ItemEvent(int id, void* item);
  std::unique_ptr<CQVXBuddyItem> MirrorBuddy(const LegacyRosterItem& item) const;
  void SetUpFacebookAvatar(CQVXBuddyItem& buddy) const;
  void MarkMember(CQVXBuddyItem& buddy) const;
  void RemoveBuddiesOf(const Hux::CStringW& jid, bool subscribedOnly);
  CQVXBuddyItem* FirstBuddyOf(const Hux::CStringW& jid) const;
  CQVXIMSession* SessionFor(const Hux::CStringW& peer);
  void SetOwnSocialId(const Hux::CStringW& id);

  struct PendingPresence {
    Hux::CStringW jid;
    Hux::CStringW resource;
    int state = 0;
    Hux::CStringW status;
  };

  ILegacyChatHost* host_ = nullptr;
  std::vector<std::unique_ptr<LegacyRosterItem>> rosterItems_;

  std::vector<std::unique_ptr<CQVXBuddyItem>> buddies_;
  std::vector<std::unique_ptr<CQVXIMSession>> sessions_;
  std::vector<std::unique_ptr<CQVIMSubscription>> subscriptions_;
  std::unique_ptr<CQVXBuddyItem> own_;
  Hux::CStringW ownSocialId_;
  int onlineAvatarCount_ = 0;
  // Time of the first change since the last refresh; null when none is pending.
  Hux::Time refreshClock_;
  int countingChanges_ = 1;
  int pendingChanges_ = 0;
  const std::vector<Hux::CStringW>* memberIds_ = nullptr;
  uint32_t general_ = kDefaultGeneral;
  uint32_t generalEx_ = 0;
  std::vector<PendingPresence> pendingPresence_;
  int googleSwitchWritten_ = 0;
  int facebookSwitchWritten_ = 0;
  int googleSwitch_ = 0;
  int facebookSwitch_ = 0;
  int idleMinutes_ = kDefaultIdleMinutes;
  LoginDomainFilter loginPolicy_;
  int refreshCount_ = 0;
};

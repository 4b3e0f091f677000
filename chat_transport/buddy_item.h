/*
 * Holds one buddy's identity, presence, avatar and subscription values behind an interface of
 * getters. Code that has the concrete class fills it through setters, which the interface does not
 * offer, while readers use the getters and the derived yes/no answers. Values are stored as given;
 * the display name, avatar and profile address are worked out from them on request. Setting
 * presence or resource also marks the item as changed.
 */
#pragma once
// A buddy of the legacy social-network chat, handed to the user interface through its interface.

#include "hux/cstring.h"

class IQVXBuddyItem {
 public:
  virtual const Hux::CStringW& GetJid() const = 0;              // 0
  virtual Hux::CStringW GetDisplayName() const = 0;             // 1
  virtual Hux::CStringW GetAvatar() const = 0;                  // 2
  virtual int GetPresence() const = 0;                          // 3
  virtual const Hux::CStringW& GetResource() const = 0;         // 4
  virtual const Hux::CStringW& GetStatus() const = 0;           // 5
  virtual const Hux::CStringW& GetRosterName() const = 0;       // 6
  virtual int GetMemberMark() const = 0;                        // 7
  virtual int IsUnchanged() const = 0;                          // 8
  virtual int IsOnline() const = 0;                             // 9
  virtual int IsOnlineMember() const = 0;                       // 10
  virtual const Hux::CStringW& GetAvatarUrl() const = 0;        // 11
  virtual const Hux::CStringW& GetLocalAvatarPath() const = 0;  // 12
  // Not const, unlike the other getters, because the implementation stores the address it builds
  // on the first call.
  virtual const Hux::CStringW& GetProfileUrl() = 0;             // 13
  virtual const Hux::CStringW& GetSocialId() const = 0;         // 14
  virtual int IsSubscriptionState1() const = 0;                 // 15
  virtual int IsSubscriptionAbove3() const = 0;                 // 16
  virtual int IsSubscriptionNone() const = 0;                   // 17
  virtual ~IQVXBuddyItem() = default;                           // 18
};

class CQVXBuddyItem : public IQVXBuddyItem {
 public:
  // Lies outside the 0 to 4 range that IsOnline accepts, so a buddy with no presence set yet reads
  // as offline.
  static constexpr int kPresenceUnknown = 6;
  static constexpr const char16_t* kProfilePagePrefix = u"https://www.facebook.com/";

  const Hux::CStringW& GetJid() const override { return jid_; }
  // A buddy without a name is shown by its jid, so the result is empty only when both are.
  Hux::CStringW GetDisplayName() const override { return displayName_.IsEmpty() ? jid_ : displayName_; }
  Hux::CStringW GetAvatar() const override;
  int GetPresence() const override { return presence_; }
  const Hux::CStringW& GetResource() const override { return resource_; }
  const Hux::CStringW& GetStatus() const override { return status_; }
  const Hux::CStringW& GetRosterName() const override { return rosterName_; }
  int GetMemberMark() const override { return memberMark_; }
  // Gives 1 until SetPresence or SetResource is first called; the other setters do not affect it.
  int IsUnchanged() const override { return changed_ ? 0 : 1; }
  // Presence 0 and 4 give 1; 5, the initial 6 and negative values give 0.
  int IsOnline() const override { return presence_ >= 0 && presence_ <= 4 ? 1 : 0; }
  // Stricter than IsOnline: presence 3 with a member mark gives 0 here though IsOnline gives 1.
  int IsOnlineMember() const override { return presence_ == 0 && memberMark_ ? 1 : 0; }
  const Hux::CStringW& GetAvatarUrl() const override { return avatarUrl_; }
  const Hux::CStringW& GetLocalAvatarPath() const override { return localAvatarPath_; }
  const Hux::CStringW& GetProfileUrl() override;
  const Hux::CStringW& GetSocialId() const override { return socialId_; }
  int IsSubscriptionState1() const override { return subscription_ == 1 ? 1 : 0; }
  // States 2 and 3 get 0 from all three subscription tests, so those answers do not cover every
  // state.
  int IsSubscriptionAbove3() const override { return subscription_ > 3 ? 1 : 0; }
  int IsSubscriptionNone() const override { return subscription_ == 0 ? 1 : 0; }

  void SetJid(const Hux::CStringW& v) { jid_ = v; }
  void SetDisplayName(const Hux::CStringW& v) { displayName_ = v; }
  void SetAvatar(const Hux::CStringW& v) { avatar_ = v; }
  void SetPresence(int v) {
    presence_ = v;
    changed_ = 1;
  }
  void SetResource(const Hux::CStringW& v) {
    resource_ = v;
    changed_ = 1;
  }
  void SetStatus(const Hux::CStringW& v) { status_ = v; }
  void SetRosterName(const Hux::CStringW& v) { rosterName_ = v; }
  void SetMemberMark(int v) { memberMark_ = v; }
  void SetAvatarUrl(const Hux::CStringW& v) { avatarUrl_ = v; }
  void SetLocalAvatarPath(const Hux::CStringW& v) { localAvatarPath_ = v; }
  // Has to come before the first GetProfileUrl call, since a built address is kept and not rebuilt
  // from a later id.
  void SetSocialId(const Hux::CStringW& v) { socialId_ = v; }
  void SetSubscription(int v) { subscription_ = v; }

 private:
  Hux::CStringW jid_;
  Hux::CStringW displayName_;
  Hux::CStringW avatar_;
  int presence_ = kPresenceUnknown;
  Hux::CStringW resource_;
  Hux::CStringW status_;
  Hux::CStringW rosterName_;
  int changed_ = 0;
  int memberMark_ = 0;
  Hux::CStringW avatarUrl_;
  Hux::CStringW localAvatarPath_;
  Hux::CStringW profileUrl_;
  Hux::CStringW socialId_;
  int subscription_ = 0;
};

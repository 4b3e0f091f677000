#pragma once
// The signed-in user shaped as a buddy, so that every list and comparison can treat the user like a
// contact. Most profile texts are asked from the application each time they are read. The vCard manager
// owns the one object (it names it CKeluVCardMgr::CMyself); the data store hands it out for the user's
// own jid.

#include <cstdint>

#include "hux/cstring.h"
#include "messenger_store/buddy_interfaces.h"

namespace ns_kelu_messager {

class IKeluMessagerUtil;

class CMyself : public IKeluBuddyExt {
 public:
  CMyself() = default;
  virtual ~CMyself() = default;
  CMyself(const CMyself&) = delete;
  CMyself& operator=(const CMyself&) = delete;

  Hux::CStringW GetJid() const override { return JidRef(); }
  // Asks the application as GetJid does; the answer is kept until the next read.
  const Hux::CStringW& JidRef() const;
  Hux::CStringW GetEmail() const override;
  Hux::CStringW GetPhoneNumber() const override { return phone_; }
  Hux::CStringW GetDisplayName() const override;
  Hux::CStringW GetFirstName() const override;
  Hux::CStringW GetLastName() const override;
  Hux::CStringW GetScreenName() const override;
  int HasLocalAvatar() override { return 1; }
  Hux::CStringW GetLocalAvatarPath() override;
  int GetPresence() const override { return 0; }
  Hux::CStringW GetSignature() const override { return Hux::CStringW(); }
  int IsOnMobileDevice() const override { return 0; }
  int IsOnPc() const override { return 0; }
  int IsOnPad() const override { return 0; }
  int IsContactType1() const override { return 0; }
  int IsContactType4() const override { return 0; }
  int IsContactType0() const override { return 0; }
  int GetVCardState() const override { return 0; }
  Hux::CStringW GetLargeAvatarPath() override { return Hux::CStringW(); }
  Hux::CStringW GetAvatarUrl() const override { return Hux::CStringW(); }
  int GetE2EModeWith(int) const override { return 1; }
  int HasE2EPolicy() const override { return 1; }
  int HasOnlineE2EPolicy() const override { return 1; }
  int IsListed() const override { return 0; }
  int MatchesKeyword(const Hux::CStringW&) const override { return 0; }
  int MatchesNameParts(const std::vector<Hux::CStringW>&, int) override { return 0; }
  int GetSortPriority() const override { return 9999; }
  int IsPresenceOverridden() const override { return 0; }
  Hux::CStringW GetTextA() const override { return Hux::CStringW(); }
  int64_t GetTime64() const override { return 0; }
  Hux::CStringW GetTextB() const override { return Hux::CStringW(); }
  Hux::CStringW GetTextC() const override { return Hux::CStringW(); }
  Hux::CStringW GetTextD() const override { return Hux::CStringW(); }
  Hux::CStringW GetProfileText8() const override { return signature_; }
  int64_t GetDeviceListSyncTime() const override { return deviceListSyncTime_; }
  Hux::CStringW GetDeviceListVersion() const override { return deviceListVersion_; }
  void SetProfileText8(const Hux::CStringW& text) override { signature_ = text; }
  void SetPhoneNumber(const Hux::CStringW& number) override { phone_ = number; }

  // The avatar URL of the user's profile, asked of the application each time (empty without it). It goes into
  // the user's published vCard; as a buddy the user shows no avatar URL.
  Hux::CStringW GetProfileAvatarUrl() const;

  // A null utility also forgets the cached profile texts (not the phone, signature or device list).
  void SetSource(int accountKind, IKeluMessagerUtil* util);
  void SetDeviceListVersion(const Hux::CStringW& version, int64_t syncTime) {
    deviceListVersion_ = version;
    deviceListSyncTime_ = syncTime;
  }

 private:
  // Caches of the texts last read; reading refreshes them.
  mutable Hux::CStringW jid_;
  mutable Hux::CStringW email_;
  Hux::CStringW phone_;
  mutable Hux::CStringW firstName_;
  mutable Hux::CStringW lastName_;
  mutable Hux::CStringW screenName_;
  Hux::CStringW localAvatarPath_;
  Hux::CStringW signature_;
  int accountKind_ = 0;
  int64_t deviceListSyncTime_ = 0;
  Hux::CStringW deviceListVersion_;
  IKeluMessagerUtil* util_ = nullptr;
};

}  // namespace ns_kelu_messager

#pragma once
// One group chat (an XMPP room) as the messenger keeps it. The data store owns the groups; others hold
// plain pointers until the store deletes the group (group deleted or left, sign-out).

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "hux/cstring.h"
#include "messenger_store/jid_index.h"

namespace ns_kelu_messager {

class IKeluBuddyContainer;
class IKeluBuddyExt;

class IKeluGroup {
 public:
  virtual int CheckFlagBits3And4() const = 0;
  virtual int NegCheckFlagBits3And4() const = 0;
  virtual Hux::CStringW GetJid() const = 0;
  virtual Hux::CStringW GetName() const = 0;
  virtual Hux::CStringW GetOwnerJid() const = 0;
  virtual const std::set<Hux::CStringW>& GetAdminSet() const = 0;
  virtual int GetMemberCount() const = 0;
  virtual int GetDisplayName(Hux::CStringW& out) const = 0;
  virtual IKeluBuddyExt* GetMemberAt(int index) const = 0;
  virtual const std::vector<Hux::CStringW>& GetMemberList() const = 0;
  virtual int AmIMember() const = 0;
  virtual int HasMember(const Hux::CStringW& jid) const = 0;
  virtual int AmIOwner() const = 0;
  virtual int AmIAdmin() const = 0;
  virtual std::vector<IKeluBuddyExt*> FindMembersByKeyword(const Hux::CStringW& keyword) const = 0;
  virtual std::vector<IKeluBuddyExt*> FindMembersByPrefix(const Hux::CStringW& keyword) const = 0;
  virtual void SetSecondText(const Hux::CStringW& text) = 0;
  virtual int GetSecondTextWithOwner(Hux::CStringW& outOwner, Hux::CStringW& outText) const = 0;
  virtual int GetFlagBit0() const = 0;
  virtual int GetFlagBit1() const = 0;
  virtual int GetFlagBit2() const = 0;
  virtual int IsFlagComboA() const = 0;
  virtual int IsFlagComboB() const = 0;
  virtual uint64_t GetFlags64() const = 0;

 protected:
  ~IKeluGroup() = default;
};

// Option bit 0 marks an end-to-end group; bit 4 is set at creation.
constexpr uint64_t kGroupInitialOptions = 16;

class CKeluGroup : public IKeluGroup {
 public:
  CKeluGroup(const Hux::CStringW& jid, IKeluBuddyContainer* buddies);
  virtual ~CKeluGroup();
  CKeluGroup(const CKeluGroup&) = delete;
  CKeluGroup& operator=(const CKeluGroup&) = delete;

  int CheckFlagBits3And4() const override;
  int NegCheckFlagBits3And4() const override { return !CheckFlagBits3And4(); }
  Hux::CStringW GetJid() const override { return jid_; }
  Hux::CStringW GetName() const override { return name_; }
  Hux::CStringW GetOwnerJid() const override { return ownerJid_; }
  const std::set<Hux::CStringW>& GetAdminSet() const override { return admins_; }
  int GetMemberCount() const override { return static_cast<int>(members_.size()); }
  int GetDisplayName(Hux::CStringW& out) const override;
  IKeluBuddyExt* GetMemberAt(int index) const override;
  const std::vector<Hux::CStringW>& GetMemberList() const override { return members_; }
  int AmIMember() const override;
  int HasMember(const Hux::CStringW& jid) const override { return FindMember(jid.view()) != kNoMember; }
  int AmIOwner() const override;
  int AmIAdmin() const override;
  std::vector<IKeluBuddyExt*> FindMembersByKeyword(const Hux::CStringW& keyword) const override;
  std::vector<IKeluBuddyExt*> FindMembersByPrefix(const Hux::CStringW& keyword) const override;
  void SetSecondText(const Hux::CStringW& text) override { secondText_ = text; }
  int GetSecondTextWithOwner(Hux::CStringW& outOwner, Hux::CStringW& outText) const override;
  int GetFlagBit0() const override { return (options_ & 1) != 0; }
  int GetFlagBit1() const override { return (options_ & 2) != 0; }
  int GetFlagBit2() const override { return (options_ & 4) != 0; }
  int IsFlagComboA() const override { return GetFlagBit1() && GetFlagBit2() && CheckFlagBits3And4(); }
  int IsFlagComboB() const override { return !GetFlagBit1() && GetFlagBit2() && CheckFlagBits3And4(); }
  uint64_t GetFlags64() const override { return options_; }

  void SetName(const Hux::CStringW& name) { name_ = name; }
  void SetOwner(const Hux::CStringW& jid) { ownerJid_ = jid; }
  void SetRoomVersion(const Hux::CStringW& version) { roomVersion_ = version; }
  const Hux::CStringW& GetRoomVersion() const { return roomVersion_; }
  void SetFlags(uint64_t options) { options_ = options; }
  int AddMember(const Hux::CStringW& jid);
  int RemoveMember(const Hux::CStringW& jid);
  // A repeated jid of the list is kept once, at its first place.
  void SetMembers(const std::vector<Hux::CStringW>& members);
  void SetMembers(std::vector<Hux::CStringW>&& members);
  // Empty and repeated jids of the new list are skipped; `removed` comes in jid order. The views need to
  // live only for the call.
  void ReplaceMemberViews(const std::vector<std::u16string_view>& members, std::vector<Hux::CStringW>& added,
                          std::vector<Hux::CStringW>& removed);
  void ReplaceMembers(const std::vector<Hux::CStringW>& members, std::vector<Hux::CStringW>& added,
                      std::vector<Hux::CStringW>& removed);
  int ClearMembers();
  void AddAdmin(const Hux::CStringW& jid);
  void RemoveAdmin(const Hux::CStringW& jid);
  void CopyAdmins(std::set<Hux::CStringW>& out) const { out = admins_; }

 private:
  static constexpr size_t kNoMember = ~size_t{0};
  Hux::CStringW MyJid() const;

  Hux::CStringW jid_;
  Hux::CStringW name_;
  Hux::CStringW ownerJid_;
  std::set<Hux::CStringW> admins_;
  Hux::CStringW roomVersion_;
  std::vector<Hux::CStringW> members_;
  // The member set: list positions hashed by jid (a room answer looks up every member of rooms of a
  // thousand and more). The list holds each jid once, so list and set always agree.
  size_t FindMember(std::u16string_view jid) const;
  void IndexMembers();
  JidIndex<uint32_t> memberIndex_;
  IKeluBuddyContainer* buddies_ = nullptr;
  Hux::CStringW secondText_;
  uint64_t options_ = kGroupInitialOptions;
};

// Views of the jids, valid while the list is.
std::vector<std::u16string_view> JidViews(const std::vector<Hux::CStringW>& jids);

// A room jid holds "@" directly followed by "conference.".
bool IsRoomJid(const Hux::CStringW& jid);

}  // namespace ns_kelu_messager

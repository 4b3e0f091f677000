#pragma once
// One contact group of the signed-in user: a built-in group ("Friends", "Favorites", "AutoAccept", the
// hidden address-book group), a roster group or the organisation directory. The data store owns the
// groups and deletes them as CMessengerBuddyGroup; others hold plain pointers until the store drops them.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"

namespace ns_kelu_messager {

class IKeluBuddy;
class IKeluBuddyContainer;

constexpr int kBuddyGroupDefault = 0;
constexpr int kBuddyGroupType3 = 3;
constexpr int kBuddyGroupFavorites = 4;
constexpr int kBuddyGroupAddressBook = 10;
constexpr int kBuddyGroupAutoAccept = 50;
constexpr int kBuddyGroupDirectory = 60;

class IKeluBuddyGroup {
 public:
  virtual Hux::CStringW GetIdText() const = 0;
  virtual const Hux::CStringW& GetGroupId() const = 0;
  virtual unsigned GetMemberCount() const = 0;
  virtual IKeluBuddy* GetMemberAt(unsigned index) const = 0;
  virtual int GetType() const = 0;
  virtual int IsDefaultType() const = 0;
  virtual Hux::CStringW GetName() const = 0;
  virtual int IsHidden() const = 0;
  virtual int IsDirectoryGroup() const = 0;
  virtual int HasMember(const Hux::CStringW& jid) const = 0;

 protected:
  ~IKeluBuddyGroup() = default;
};

class BuddyGroupMemberReader;

class CMessengerBuddyGroup : public IKeluBuddyGroup {
 public:
  explicit CMessengerBuddyGroup(IKeluBuddyContainer* store) : store_(store) {}
  virtual ~CMessengerBuddyGroup();
  CMessengerBuddyGroup(const CMessengerBuddyGroup&) = delete;
  CMessengerBuddyGroup& operator=(const CMessengerBuddyGroup&) = delete;

  Hux::CStringW GetIdText() const override;
  const Hux::CStringW& GetGroupId() const override { return key_; }
  unsigned GetMemberCount() const override {
    ReadMembers();
    return static_cast<unsigned>(members_.size());
  }
  IKeluBuddy* GetMemberAt(unsigned index) const override;
  int GetType() const override { return type_; }
  int IsDefaultType() const override { return type_ == kBuddyGroupDefault; }
  Hux::CStringW GetName() const override { return name_; }
  int IsHidden() const override { return (flags_ & 1) != 0; }
  int IsDirectoryGroup() const override;
  int HasMember(const Hux::CStringW& jid) const override {
    ReadMembers();
    return FindMember(jid) != byJid_.end();
  }

  int FromRow(const BuddyGroupRow& row);
  int ToRow(BuddyGroupRow& row) const;
  int AddMember(const Hux::CStringW& jid, int check);
  int RemoveMember(const Hux::CStringW& jid);
  int RemoveMembers(const std::vector<Hux::CStringW>& jids);
  int LoadMembers(std::vector<Hux::CStringW> jids);
  int ClearMembers();
  // Display-name order; jids without a buddy (the user's own included) go last.
  void SortMembers(IKeluBuddyContainer* store, int* flag);
  int IsType3PlainGroup() const;
  const std::vector<Hux::CStringW>& GetMembers() const {
    ReadMembers();
    return members_;
  }
  int32_t GetRowId() const { return rowId_; }
  void SetRowId(int32_t id) { rowId_ = id; }
  void SetKey(const Hux::CStringW& key) { key_ = key; }
  void SetName(const Hux::CStringW& name) { name_ = name; }
  void SetExtra(const Hux::CStringW& extra) { extra_ = extra; }
  const Hux::CStringW& GetExtra() const { return extra_; }
  void SetType(int type) { type_ = type; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  uint32_t GetFlags() const { return flags_; }

 private:
  friend class BuddyGroupMemberReader;
  // Members still to be read come from the reader before any use of them.
  void ReadMembers() const;
  void ForgetReader();
  void TakeMembers(std::vector<Hux::CStringW> jids);
  // The place in byJid_ of the member `jid`, or its end.
  std::vector<uint32_t>::const_iterator FindMember(const Hux::CStringW& jid) const;
  std::vector<uint32_t>::const_iterator LowerBound(const Hux::CStringW& jid) const;

  BuddyGroupMemberReader* reader_ = nullptr;  // not owned
  int32_t rowId_ = -1;
  Hux::CStringW key_;
  Hux::CStringW name_;
  Hux::CStringW extra_;
  std::vector<Hux::CStringW> members_;
  // The member set: places in members_ in jid order, one per jid (a jid added twice without the check is
  // listed twice in members_ and once here), so no jid is held twice for the look-up.
  std::vector<uint32_t> byJid_;
  int type_ = kBuddyGroupDefault;
  IKeluBuddyContainer* store_ = nullptr;
  uint32_t flags_ = 0;
};

// Contact groups whose members are read when first used rather than at sign-in: the first use of any
// waiting group's members reads every waiting group's, in one read where it succeeds.
class BuddyGroupMemberReader {
 public:
  // Every group's members by row id; false when the read failed.
  using ReadAll = std::function<bool(std::unordered_map<int32_t, std::vector<Hux::CStringW>>&)>;
  // One group's members, after the read of all failed.
  using ReadOne = std::function<bool(int32_t rowId, std::vector<Hux::CStringW>&)>;

  BuddyGroupMemberReader(ReadAll all, ReadOne one) : all_(std::move(all)), one_(std::move(one)) {}
  // Groups still waiting keep the members they have.
  ~BuddyGroupMemberReader();
  BuddyGroupMemberReader(const BuddyGroupMemberReader&) = delete;
  BuddyGroupMemberReader& operator=(const BuddyGroupMemberReader&) = delete;

  // The group's members (of the row id it has now) wait for the read.
  void Wait(CMessengerBuddyGroup* group);
  void Forget(const CMessengerBuddyGroup* group);
  // Reads every waiting group's members now; no group waits after.
  void Read();

 private:
  ReadAll all_;
  ReadOne one_;
  std::vector<std::pair<CMessengerBuddyGroup*, int32_t>> waiting_;
};

// A roster group text as the data store parses it.
struct RosterGroupEntry {
  Hux::CStringW key;
  int32_t type = 0;
  Hux::CStringW name;
};

// Default-type groups first, then keys without case; null entries last.
bool BuddyGroupLess(const CMessengerBuddyGroup* a, const CMessengerBuddyGroup* b);

// "kl." followed by more than 17 characters names a directory when no organisation id is known.
bool IsDirectoryName(const Hux::CStringW& name);
// The organisation-directory rule for a group of that type and name.
bool IsDirectoryGroupName(int type, const Hux::CStringW& name, const Hux::CStringW& organisationId);

}  // namespace ns_kelu_messager

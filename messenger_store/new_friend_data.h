#pragma once
// The incoming friend (subscription) requests the user has not answered yet, in arrival order. The messenger
// core owns one, adds a request when one arrives, removes it when it is answered, accepted, refused or
// withdrawn, and empties the list at sign-out. The buddies are the data store's. Main thread only.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluBuddy;
class IKeluBuddyContainer;

class IKeluNewFriendData {
 public:
  virtual int GetCount() = 0;                                           // 0
  // The request's text goes to text; the buddy of its jid, null when the store has none.
  virtual IKeluBuddy* GetRequestAt(int index, Hux::CStringW& text) = 0;  // 1

 protected:
  ~IKeluNewFriendData() = default;
};

struct NewFriendRequest {
  Hux::CStringW jid;
  Hux::CStringW text;
};

class CKeluNewFriendData : public IKeluNewFriendData {
 public:
  CKeluNewFriendData() = default;
  virtual ~CKeluNewFriendData() = default;
  CKeluNewFriendData(const CKeluNewFriendData&) = delete;
  CKeluNewFriendData& operator=(const CKeluNewFriendData&) = delete;

  // IKeluNewFriendData
  int GetCount() override { return static_cast<int>(requests_.size()); }
  IKeluBuddy* GetRequestAt(int index, Hux::CStringW& text) override;

  // Virtual so a host that loads the module reaches them through the messenger core.
  virtual void SetBuddyContainer(IKeluBuddyContainer* buddies) { buddies_ = buddies; }
  // A listed jid takes the new text and *existed becomes 1; else the request is appended.
  virtual void AddOrUpdateRequest(const Hux::CStringW& jid, const Hux::CStringW& text, int* existed);
  virtual void RemoveRequest(const Hux::CStringW& jid);
  virtual void ClearAll() { requests_.clear(); }

  const std::vector<NewFriendRequest>& Requests() const { return requests_; }

 private:
  IKeluBuddyContainer* buddies_ = nullptr;  // not owned
  std::vector<NewFriendRequest> requests_;
};

}  // namespace ns_kelu_messager

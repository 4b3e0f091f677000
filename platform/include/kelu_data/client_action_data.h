#pragma once
// The host's client-action store: actions remembered across an update relaunch.

#include <cstdint>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

struct ClientActionRecord {
  int type = 0;
  // Assigned by the client-action store.
  int actionId = -1;
  Hux::CStringW text1;
  Hux::CStringW text2;
  Hux::CStringW text3;
  Hux::CStringW text4;
  Hux::CStringW text5;
  // Seconds since 1970.
  int64_t time = 0;
};

namespace kelu_data {

class HUX_API IKeluClientActionData {
 public:
  virtual ~IKeluClientActionData() = default;
  // Stores a copy and answers its new id (-1 when it could not be stored).
  virtual int AddAction(const ClientActionRecord& record) = 0;                    // 0
  virtual bool FindAction(int actionId, ClientActionRecord& out) = 0;            // 1
  virtual bool RemoveAction(int actionId) = 0;                                   // 2
  virtual void Reserved3() {}                                                    // 3
  // Oldest first.
  virtual std::vector<ClientActionRecord> ListActions() = 0;                      // 4
  virtual void RemoveAll() = 0;                                                  // 5
};

// The store in <data>/client_actions.sealed: the list sealed with the secret store (the texts can carry
// sign-in values), at most kMaxStoredActions records (the oldest go first). Null without a secret store.
inline constexpr size_t kMaxStoredActions = 32;
HUX_API std::unique_ptr<IKeluClientActionData> CreateFileClientActionData();

}  // namespace kelu_data

namespace Hux {

// The process's client-action store; null until the host installs one. Not owned.
HUX_API kelu_data::IKeluClientActionData* GetKeluClientActionData();
HUX_API void HostInstallKeluClientActionData(kelu_data::IKeluClientActionData* store);

}  // namespace Hux

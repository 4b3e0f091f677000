#pragma once
// Read-only look-ups of the data store for a host that loads the module: virtual only, so it reaches them
// without linking against the module. The data store implements it; results are the store's own objects.

#include <set>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluSubscribeRequest;

class IKeluStoreLookups {
 public:
  // Jids of the contact-group members matching the keyword (all of them for an empty keyword).
  virtual int SearchContacts(const Hux::CStringW& keyword, std::set<Hux::CStringW>& out) = 0;
  virtual int GetSubscribeRequestCount() = 0;
  // Newest first; null past the end.
  virtual IKeluSubscribeRequest* GetSubscribeRequest(int index) = 0;

 protected:
  ~IKeluStoreLookups() = default;
};

}  // namespace ns_kelu_messager

#pragma once
// The web-service module's invitation objects: each is made on the heap and freed by the factory that made
// it. The count of live objects lets a caller (and a test) see that every object it was given came back.

#include <atomic>

#include "hux/export.h"
#include "qv_webservice/invitation_info.h"

namespace QV_webservice {

class HUX_API CInvitationFactory : public IInvitationFactory {
 public:
  CInvitationFactory() = default;
  ~CInvitationFactory() = default;
  CInvitationFactory(const CInvitationFactory&) = delete;
  CInvitationFactory& operator=(const CInvitationFactory&) = delete;

  InvitationInfo* CreateInvitation() override;
  // Null is ignored.
  void ReleaseInvitation(InvitationInfo* invitation) override;

  int LiveCount() const { return live_.load(); }

 private:
  std::atomic<int> live_{0};
};

}  // namespace QV_webservice

#pragma once
// The messenger core's vCard services as the vCard manager reaches them. Operations in slot order.

#include "hux/cstring.h"

struct TenStringRecord;

namespace ns_kelu_messager {

class IKeluVCardHelper {
 public:
  // True when the request went out.
  virtual bool RequestVCard(const Hux::CStringW& jid) = 0;  // 0
  // True when the session accepted the vCard for publication.
  virtual bool PublishVCard(const TenStringRecord& profile) = 0;      // 1
  virtual void NotifyBuddyInfoChanged(const Hux::CStringW& jid) = 0;  // 2
  // Starts the avatar download unless one runs for the jid.
  virtual void StartAvatarDownload(const Hux::CStringW& jid, const Hux::CStringW& avatarUrl) = 0;  // 3

 protected:
  ~IKeluVCardHelper() = default;
};

}  // namespace ns_kelu_messager

#pragma once
// The application's global invitation sink.

namespace QV_webservice {
class IQVWebServiceAPI;
}
struct InvitationNotifyRecord;

class IInvitationEventHandler {
 public:
  // The web service whose invitation factory creates and releases invitation objects.
  virtual QV_webservice::IQVWebServiceAPI* GetWebServiceForInvitation() = 0;            // 0
  virtual void OnInvitationEvent(int event, const InvitationNotifyRecord& record) = 0;  // 1

 protected:
  ~IInvitationEventHandler() = default;
};

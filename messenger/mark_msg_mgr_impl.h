#pragma once
// Marked-unread messages, kept in step with the server by the mark-unread sync service.

#include <cstdint>

namespace ns_kelu_syncer {
class MarkUnreadSyncService;
}

namespace ns_kelu_messager {

// The two values the application configures the sync service with.
struct MarkServiceConfig {
  // The web service's request-submission interface.
  void* webRequest = nullptr;
  // A value of the messenger's XMPP wrapper.
  void* xmppValue = nullptr;
};

class MarkMSGMgrImpl {
 public:
  MarkMSGMgrImpl();
  virtual ~MarkMSGMgrImpl();
  MarkMSGMgrImpl(const MarkMSGMgrImpl&) = delete;
  MarkMSGMgrImpl& operator=(const MarkMSGMgrImpl&) = delete;

  ns_kelu_syncer::MarkUnreadSyncService* GetSyncService() const { return service_; }
  void ConfigureService(const MarkServiceConfig& config);

 private:
  ns_kelu_syncer::MarkUnreadSyncService* service_ = nullptr;
  MarkServiceConfig config_;
};

}  // namespace ns_kelu_messager

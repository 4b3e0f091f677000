#pragma once
// Sends the mark-unread commit records to the messaging web service as 1040 change requests; each answer
// goes to the sync service's OnCommitResponse. Requests still on their way when the sender goes are
// withdrawn, so no answer reaches a service that is gone. Main thread only.

#include <set>

#include "hux/cstring.h"
#include "sync/mark_unread_sync_service.h"

namespace QV_webservice {
class BaseRequest;
class IWebServiceIface9;
}  // namespace QV_webservice

namespace ns_kelu_syncer {

class MarkUnreadWebCommitSender : public MarkUnreadCommitSender {
 public:
  MarkUnreadWebCommitSender(QV_webservice::IWebServiceIface9* web, MarkUnreadSyncService* service)
      : web_(web), service_(service) {}
  ~MarkUnreadWebCommitSender() override;
  MarkUnreadWebCommitSender(const MarkUnreadWebCommitSender&) = delete;
  MarkUnreadWebCommitSender& operator=(const MarkUnreadWebCommitSender&) = delete;

  // 0 when the web service took the request; 1 when there is none or it refused.
  int32_t SendMarkUnreadCommit(const MarkUnreadCommitRecord& record, Hux::CStringW& requestId) override;
  QV_webservice::IWebServiceIface9* web() const { return web_; }
  size_t pending_count() const { return pending_.size(); }

 private:
  int OnCommitDone(QV_webservice::BaseRequest* request);

  QV_webservice::IWebServiceIface9* web_;  // not owned
  MarkUnreadSyncService* service_;         // not owned
  std::set<Hux::CStringW> pending_;
};

}  // namespace ns_kelu_syncer

#include "sync/mark_unread_commit_sender.h"

#include <memory>

#include "qv_webservice/web_service_api.h"
#include "qv_webservice/xms_requests.h"

namespace ns_kelu_syncer {

namespace {

class XMS_SendMarkUnreadCommit : public QV_webservice::XMS_CommitMarkUnreaded {
 public:
  explicit XMS_SendMarkUnreadCommit(QV_webservice::HandleCallback callback) : callback_(std::move(callback)) {}
  int OnRequestDone() override { return ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

}  // namespace

MarkUnreadWebCommitSender::~MarkUnreadWebCommitSender() {
  if (!web_) return;
  for (const Hux::CStringW& id : pending_) delete web_->CancelRequest(id, 0);
}

int32_t MarkUnreadWebCommitSender::SendMarkUnreadCommit(const MarkUnreadCommitRecord& record,
                                                        Hux::CStringW& requestId) {
  if (!web_) return 1;
  auto request = std::make_unique<XMS_SendMarkUnreadCommit>(
      QV_webservice::HandleCallback::Bind(this, &MarkUnreadWebCommitSender::OnCommitDone));
  request->operation = record.operation;
  request->pairs = record.pairs;
  if (!web_->SubmitRequest(request.get())) return 1;
  requestId = request->requestId;
  pending_.insert(requestId);
  request.release();  // the web service's until its answer
  return 0;
}

int MarkUnreadWebCommitSender::OnCommitDone(QV_webservice::BaseRequest* done) {
  std::unique_ptr<QV_webservice::BaseRequest> request(done);
  if (!request) return 0;
  pending_.erase(request->requestId);
  return service_ ? service_->OnCommitResponse(request->requestId, request->resultCode) : 1;
}

}  // namespace ns_kelu_syncer

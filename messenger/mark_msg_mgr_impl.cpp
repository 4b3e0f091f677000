#include "messenger/mark_msg_mgr_impl.h"

namespace ns_kelu_messager {

MarkMSGMgrImpl::MarkMSGMgrImpl() = default;
MarkMSGMgrImpl::~MarkMSGMgrImpl() = default;

// The mark-unread sync service arrives with the sync subsystem and takes these values then.
void MarkMSGMgrImpl::ConfigureService(const MarkServiceConfig& config) { config_ = config; }

}  // namespace ns_kelu_messager

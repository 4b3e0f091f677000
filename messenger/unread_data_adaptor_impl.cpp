#include "messenger/unread_data_adaptor_impl.h"

namespace ns_kelu_messager {

UnreadDataAdaptorImpl::UnreadDataAdaptorImpl() : markMgr_(std::make_unique<MarkMSGMgrImpl>()) {}
UnreadDataAdaptorImpl::~UnreadDataAdaptorImpl() = default;

void UnreadDataAdaptorImpl::StopMarkSync() {}

}  // namespace ns_kelu_messager

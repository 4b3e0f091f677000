#include "sync/call_history_mgr_imp.h"

namespace ns_kelu_messager {

CallHistoryMgrImp::CallHistoryMgrImp() = default;
CallHistoryMgrImp::~CallHistoryMgrImp() = default;

// The call sync service arrives with the sync subsystem.
void CallHistoryMgrImp::LoadLocal() {}

}  // namespace ns_kelu_messager

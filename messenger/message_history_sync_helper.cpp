#include "messenger/message_history_sync_helper.h"

namespace ns_kelu_messager {

// The owner's request operation is not built, so nothing can be sent.
int CKeluMessageHistorySyncHelper::RequestHistoryUntracked(const HistorySyncRecord&, Hux::CStringW*) { return 0; }

}  // namespace ns_kelu_messager

#include "messenger/session_read_state_cache.h"

namespace ns_kelu_messager {

int CSessionReadStateCache::IsMessageRead(const Hux::CStringW&, const Hux::CStringW&) const { return 0; }

}  // namespace ns_kelu_messager

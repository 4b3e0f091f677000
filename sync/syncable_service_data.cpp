/*
 * Compiles the list state once for the three types the header declares extern.
 */
#include "sync/syncable_service_data.h"

namespace ns_kelu_syncer {

template class SyncableServiceData<kSyncTypeCallHistory>;
template class SyncableServiceData<kSyncTypeMarkUnread>;
template class SyncableServiceData<kSyncTypeMucNotify>;

}  // namespace ns_kelu_syncer

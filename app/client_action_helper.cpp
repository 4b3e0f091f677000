#include "app/client_action_helper.h"

// No action is remembered yet in this build, so there is nothing to replay.
int CClientActionHelper::ReplayPendingAction(IKeluForceUpdateHandler*) { return 0; }

CClientActionHelper* GetClientActionHelper() {
  static CClientActionHelper helper;
  return &helper;
}

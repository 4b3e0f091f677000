/*
 * Tests whether one request is later than another; the flag is only ever raised, so callers clear
 * it beforehand.
 */
#include "messenger_store/subscribe_request.h"

namespace ns_kelu_messager {

bool SubscribeRequestNewerFirst(const CKeluSubsrcibeRequest* a, const CKeluSubsrcibeRequest* b, int* flag) {
  bool newer = a && b && a->GetTime().ToTimeT() > b->GetTime().ToTimeT();
  if (!newer && flag) *flag = 1;
  return newer;
}

}  // namespace ns_kelu_messager

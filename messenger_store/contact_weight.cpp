/*
 * Turns a contact's counters into one number: relation flags add fixed amounts, message counts
 * pass through tiers, and the rest scale linearly.
 */
#include "messenger_store/contact_weight.h"

namespace ns_kelu_messager {

uint32_t TieredCount(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (a < 10) return a * b;
  // The tiers meet at their edges: with 300, 30, 10 a count of 10 gives 3000, 100 gives 5700 and
  // 150 gives 6200.
  if (a <= 100) return 10 * b + (a - 10) * c;
  return 10 * b + 90 * c + (a - 100) * d;
}

// The stale and reserved counters are left out, so changing them alone never alters the weight.
uint32_t ComputeContactWeight(const ContactWeightRecord& record) {
  const uint32_t* f = record.fields;
  return (f[kWeightInContactGroup] != 0 ? 15000u : 0u) + (f[kWeightInDirectoryGroup] != 0 ? 8000u : 0u) +
         1500u * f[kWeightSharedGroups] + TieredCount(f[kWeightSentDirect], 300, 30, 10) +
         TieredCount(f[kWeightReceivedDirect], 300, 30, 10) + TieredCount(f[kWeightSentGroup], 100, 10, 10) +
         TieredCount(f[kWeightReceivedGroup], 100, 10, 10) + 500u * f[kWeightRefreshEvents] +
         1000u * f[kWeightProfileEvents];
}

}  // namespace ns_kelu_messager

#pragma once
// A contact's weight: how much the signed-in user deals with the contact, from the contact's relation to the
// user and from counted messages and interactions. All arithmetic is 32-bit unsigned, as stored.

#include <cstddef>
#include <cstdint>

#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"

namespace ns_kelu_messager {

// Places of the eleven counters of a ContactWeightRecord.
enum ContactWeightField {
  kWeightStale = 0,  // relation fields must be read again before ranking
  kWeightInContactGroup = 1,
  kWeightInDirectoryGroup = 2,
  kWeightSharedGroups = 3,
  kWeightSentDirect = 4,
  kWeightReceivedDirect = 5,
  kWeightSentGroup = 6,
  kWeightReceivedGroup = 7,
  kWeightReserved = 8,  // carried unchanged
  kWeightRefreshEvents = 9,
  kWeightProfileEvents = 10,
};

// Where a contact's deferred save waits in the messenger core's write batch, so that its next save reaches the
// waiting record without looking the jid up again. Only the batch whose number it carries reads the place.
struct BatchSlot {
  uint64_t batch = 0;
  size_t place = 0;
};

// The in-memory entry of one contact: the weight is always the formula over the record.
struct ContactWeight {
  ContactWeight() = default;
  ContactWeight(uint32_t w, const ContactWeightRecord& r) : weight(w), record(r) {}

  uint32_t weight = 0;
  ContactWeightRecord record;
  BatchSlot slot;
};

// Where a chat's peer was last found in a contact cache, kept by the chat: a look-up among many contacts misses the
// processor's caches. Good while `generation` is the cache's; each cache has its own and takes a new one whenever
// it drops entries.
struct ContactWeightHint {
  ContactWeight* entry = nullptr;
  uint64_t generation = 0;
};

// Tiered count: a × b below 10, then c per unit up to 100, then d per unit.
uint32_t TieredCount(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t ComputeContactWeight(const ContactWeightRecord& record);

}  // namespace ns_kelu_messager

#include "messenger/pending_batch.h"

namespace ns_kelu_messager {

void PendingBatch::Add(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew) {
  // A contact first counted in this batch has no row until the batch is written, whatever its later saves say:
  // the write then tries the insert first instead of an update that changes nothing.
  auto [entry, added] = pending_.try_emplace(jid);
  entry->second.record = record;
  entry->second.isNew = added ? isNew : (entry->second.isNew || isNew);
  ++count_;
}

bool PendingBatch::IsDue(const Hux::Time& now) {
  if (pending_.empty()) return false;
  if (count_ >= kDueCount) return true;
  if (startTime_.is_null()) {
    startTime_ = now;
    return false;
  }
  if (startTime_ > now) return true;
  return (now - startTime_).InSeconds() >= kDueSeconds;
}

void PendingBatch::Init() {
  startTime_ = Hux::Time();
  pending_.clear();
  count_ = 0;
}

}  // namespace ns_kelu_messager

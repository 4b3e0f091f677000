#include "messenger/pending_batch.h"

namespace ns_kelu_messager {

void PendingBatch::Add(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew) {
  pending_[jid] = Entry{record, isNew};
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

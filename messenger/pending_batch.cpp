#include "messenger/pending_batch.h"

namespace ns_kelu_messager {

void PendingBatch::Add(const Hux::CStringW& jid, const ContactWeightRecord& record) {
  pending_[jid] = record;
  ++count_;
}

void PendingBatch::Init() {
  startTime_ = Hux::Time();
  pending_.clear();
  count_ = 0;
}

}  // namespace ns_kelu_messager

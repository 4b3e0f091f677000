#pragma once
// The contact records whose saves the contact cache deferred, written together once enough are pending.
// As built the messenger writes deferred saves at once; the batch keeps its state and resets with the
// account. Main thread only.

#include <cstdint>
#include <map>

#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger_store/contact_cache_helper.h"

namespace ns_kelu_messager {

class PendingBatch {
 public:
  // Keeps the last record of the jid and counts the save.
  void Add(const Hux::CStringW& jid, const ContactWeightRecord& record);
  // Unset start time, no records, count 0.
  void Init();
  void ClearStartTime() { startTime_ = Hux::Time(); }

  const Hux::Time& StartTime() const { return startTime_; }
  size_t Size() const { return pending_.size(); }
  uint64_t Count() const { return count_; }

 private:
  Hux::Time startTime_;
  std::map<Hux::CStringW, ContactWeightRecord> pending_;
  uint64_t count_ = 0;
};

}  // namespace ns_kelu_messager

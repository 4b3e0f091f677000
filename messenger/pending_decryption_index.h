#pragma once
// Encrypted messages that wait for their session key: by key id and message id, and in parking order
// (the sweep of long-parked messages walks that order from the front). A key id whose inner map is empty
// counts as not awaited. Main thread only.

#include <list>
#include <map>

#include "hux/cstring.h"
#include "hux/time.h"

namespace ns_kelu_messager {

struct PendingDecryptionRecord {
  Hux::Time parkedAt;
  Hux::CStringW sessionId;
  Hux::CStringW keyId;
  Hux::CStringW messageId;
};

class PendingDecryptionIndex {
 public:
  using Inner = std::map<Hux::CStringW, PendingDecryptionRecord>;

  // Parks once per (key id, message id); a second copy changes nothing.
  void Park(const PendingDecryptionRecord& record);
  bool IsKeyAwaited(const Hux::CStringW& keyId) const;
  // The records of a key id; null when none.
  Inner* Find(const Hux::CStringW& keyId);
  // Takes (key id, message id) out of the index; true when it was there. The list keeps its record.
  bool Erase(const Hux::CStringW& keyId, const Hux::CStringW& messageId);
  // Removes the first list record of the message id.
  void RemoveFromList(const Hux::CStringW& messageId);
  void Clear();

  const std::map<Hux::CStringW, Inner>& Index() const { return index_; }
  std::list<PendingDecryptionRecord>& List() { return list_; }
  const std::list<PendingDecryptionRecord>& List() const { return list_; }

 private:
  std::map<Hux::CStringW, Inner> index_;
  std::list<PendingDecryptionRecord> list_;
};

}  // namespace ns_kelu_messager

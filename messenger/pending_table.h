#pragma once
// What the messenger waits for, remembered under a request or message id: adding ignores an empty id and
// never replaces an entry; taking copies the record out and forgets it. None of them throws or logs.

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

template <typename Record>
class PendingTable {
 public:
  // 1 when added; 0 for an empty id or an id already pending (the first entry stays).
  int Add(const Hux::CStringW& id, const Record& record) {
    if (id.IsEmpty()) return 0;
    return entries_.try_emplace(id, record).second ? 1 : 0;
  }
  // Stores under the id whether or not one is pending (the session signals replace by id).
  int Replace(const Hux::CStringW& id, const Record& record) {
    if (id.IsEmpty()) return 0;
    entries_[id] = record;
    return 1;
  }
  // 1 with the record copied out and the entry gone; 0 for an empty or unknown id.
  int Take(const Hux::CStringW& id, Record* out) {
    auto it = id.IsEmpty() ? entries_.end() : entries_.find(id);
    if (it == entries_.end()) return 0;
    if (out) *out = std::move(it->second);
    entries_.erase(it);
    return 1;
  }
  const Record* Find(const Hux::CStringW& id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
  }
  // First record the predicate accepts, with its id; null when none does.
  template <typename Pred>
  const Record* FindIf(Pred pred, Hux::CStringW* id = nullptr) const {
    for (const auto& [key, record] : entries_) {
      if (!pred(record)) continue;
      if (id) *id = key;
      return &record;
    }
    return nullptr;
  }
  int Erase(const Hux::CStringW& id) { return id.IsEmpty() ? 0 : static_cast<int>(entries_.erase(id)); }
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }

 protected:
  std::map<Hux::CStringW, Record> entries_;
};

// The file-service requests made for the sticker manager and still running: their results go to it.
class PendingRequestIds {
 public:
  int Add(const Hux::CStringW& id) { return !id.IsEmpty() && ids_.insert(id).second ? 1 : 0; }
  bool Contains(const Hux::CStringW& id) const { return ids_.count(id) != 0; }
  // 1 when the id was pending; it is forgotten either way.
  int TakeIfPresent(const Hux::CStringW& id) { return id.IsEmpty() ? 0 : static_cast<int>(ids_.erase(id)); }
  void Clear() { ids_.clear(); }
  size_t Size() const { return ids_.size(); }

 private:
  std::set<Hux::CStringW> ids_;
};

// A session signal waiting for the server: its message, session and text.
struct PendingSignalRecord {
  Hux::CStringW messageId;
  Hux::CStringW sessionId;
  Hux::CStringW text;
};
// Kept for the tables' own tests and older callers.
using SessionSignalRecord = PendingSignalRecord;

// A message update waiting for the server: the message it is about and the caller's update value (0 is the
// plain update, the only one whose fate reaches the user interface).
struct PendingUpdateRecord {
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
  int32_t updateValue = 0;
  bool IsComplete() const { return !sessionId.IsEmpty() && !messageId.IsEmpty(); }
};

// A message-extension update waiting for the server: the message, the new text and the two item lists.
struct PendingExtensionRecord {
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
  Hux::CStringW extensionText;
  std::vector<qvx_xmpp::MessageExtensionItem> items;
  std::vector<Hux::CStringW> mentions;
  bool IsComplete() const { return !sessionId.IsEmpty() && !messageId.IsEmpty(); }
};

}  // namespace ns_kelu_messager

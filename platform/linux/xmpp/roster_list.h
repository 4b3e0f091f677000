#pragma once
// The roster as the server last told it: one item per bare jid, in the order the items last changed (an item
// told again moves to the end), found by its jid without a pass over the roster.

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvx_xmpp/session_records.h"

namespace qvx_xmpp {

class RosterList {
 public:
  using const_iterator = std::list<RosterItemParam>::const_iterator;

  // Puts the item last, in place of the item its jid had.
  void Put(RosterItemParam item);
  // Takes out the jid's item (the bare jid in UTF-8); false when it had none.
  bool Remove(const std::string& bare);
  const RosterItemParam* Find(const std::string& bare) const;
  bool Contains(const std::string& bare) const { return index_.count(bare) != 0; }
  // Each item put in order, as an answer holding them would.
  void Assign(const std::vector<RosterItemParam>& items);
  void Clear();

  std::vector<RosterItemParam> Items() const { return {items_.begin(), items_.end()}; }
  size_t size() const { return items_.size(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::list<RosterItemParam> items_;
  std::unordered_map<std::string, std::list<RosterItemParam>::iterator> index_;  // by bare jid in UTF-8
};

}  // namespace qvx_xmpp

/*
 * A list holds the order and a hash index holds iterators into it. Those stay valid through
 * splices and changes to other nodes, so an index entry needs no update while its jid stays.
 */
#include "roster_list.h"

#include <utility>

#include "hux/string_convert.h"

namespace qvx_xmpp {

void RosterList::Put(RosterItemParam item) {
  std::string bare = Hux::ToUtf8String(item.jid);
  auto found = index_.find(bare);
  if (found != index_.end()) {
    // Moved last without a copy: the node is kept, its item replaced.
    items_.splice(items_.end(), items_, found->second);
    *found->second = std::move(item);
    return;
  }
  items_.push_back(std::move(item));
  index_.emplace(std::move(bare), std::prev(items_.end()));
}

bool RosterList::Remove(const std::string& bare) {
  auto found = index_.find(bare);
  if (found == index_.end()) return false;
  // The node goes first, while the index entry still holds its iterator.
  items_.erase(found->second);
  index_.erase(found);
  return true;
}

const RosterItemParam* RosterList::Find(const std::string& bare) const {
  auto found = index_.find(bare);
  return found == index_.end() ? nullptr : &*found->second;
}

// A jid given twice keeps its later item: A, B, A ends as B, A.
void RosterList::Assign(const std::vector<RosterItemParam>& items) {
  Clear();
  for (const RosterItemParam& item : items) Put(item);
}

void RosterList::Clear() {
  items_.clear();
  index_.clear();
}

}  // namespace qvx_xmpp

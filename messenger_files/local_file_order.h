#pragma once
// The newest-first order of the provider's files, kept between queries so a page reads only the files
// it lists. A file's place follows its time, or the earliest share of its share info when it has one;
// a share info without any share puts the file after every dated one.

#include <cstdint>
#include <set>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluFile;

struct NewestKey {
  int32_t rank = 0;  // 2 dated, 1 share info without share, 0 no file
  int64_t time = 0;

  bool operator==(const NewestKey&) const = default;
};

NewestKey NewestKeyOf(IKeluFile* file);
// A before b in the newest-first order.
bool IsNewer(const NewestKey& a, const NewestKey& b);

// One scope's files, newest first; equal files in key order, as a stable sort of a key-ordered map
// leaves them.
class FileOrderIndex {
 public:
  struct Item {
    NewestKey order;
    const Hux::CStringW* key;  // the map key the file is held under
    IKeluFile* file;
  };
  struct Before {
    bool operator()(const Item& a, const Item& b) const;
  };
  using Items = std::set<Item, Before>;

  void Insert(const Item& item) { items_.insert(item); }
  void Erase(const Item& item) { items_.erase(item); }
  void Clear() { items_.clear(); }
  const Items& items() const { return items_; }

 private:
  Items items_;
};

// Walks the items of two orders as one newest-first order (either may be null); stops when visit
// answers false.
template <typename Visit>
void WalkNewestFirst(const FileOrderIndex* first, const FileOrderIndex* second, Visit visit) {
  static const FileOrderIndex::Items kNone;
  const FileOrderIndex::Items& a = first ? first->items() : kNone;
  const FileOrderIndex::Items& b = second ? second->items() : kNone;
  const FileOrderIndex::Before before;
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() || ib != b.end()) {
    const bool takeA = ib == b.end() || (ia != a.end() && before(*ia, *ib));
    const FileOrderIndex::Item& item = takeA ? *ia++ : *ib++;
    if (!visit(item)) return;
  }
}

}  // namespace ns_kelu_messager

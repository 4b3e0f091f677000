#include "messenger_store/loaded_id_window.h"

#include "hux/number.h"

namespace ns_kelu_messager {

std::vector<Hux::CStringW> LoadedIdWindow::Ids() const {
  std::vector<Hux::CStringW> ids;
  ids.reserve(entries_.size());
  for (uint64_t entry : entries_) ids.push_back(TextOf(entry));
  return ids;
}

Hux::CStringW LoadedIdWindow::TextOf(uint64_t entry) const {
  return entry & kOther ? others_[entry & ~kOther] : Hux::UInt64ToStringW(entry);
}

uint64_t LoadedIdWindow::NewEntry(const LoadedIdIndex::Key& key, const Hux::CStringW& id) {
  if (key.row) return key.value;
  if (!freeOthers_.empty()) {
    const uint32_t place = freeOthers_.back();
    freeOthers_.pop_back();
    others_[place] = id;
    return kOther | place;
  }
  others_.push_back(id);
  return kOther | (others_.size() - 1);
}

void LoadedIdWindow::ReleaseEntry(uint64_t entry) {
  if (!(entry & kOther)) return;
  others_[entry & ~kOther].Empty();
  freeOthers_.push_back(static_cast<uint32_t>(entry & ~kOther));
}

bool LoadedIdWindow::Contains(const Hux::CStringW& id) const {
  const LoadedIdIndex::Key key = LoadedIdIndex::KeyOf(id);
  if (!index_.MayContain(key)) return false;
  return key.row || Find(entries_.begin(), entries_.end(), key, id) != entries_.end();
}

void LoadedIdWindow::PushBack(const Hux::CStringW& id) {
  const LoadedIdIndex::Key key = LoadedIdIndex::KeyOf(id);
  entries_.push_back(NewEntry(key, id));
  index_.Add(key);
}

void LoadedIdWindow::InsertAt(size_t position, const Hux::CStringW& id) {
  const LoadedIdIndex::Key key = LoadedIdIndex::KeyOf(id);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), NewEntry(key, id));
  index_.Add(key);
}

bool LoadedIdWindow::Remove(const Hux::CStringW& id) {
  const LoadedIdIndex::Key key = LoadedIdIndex::KeyOf(id);
  if (!index_.MayContain(key)) return false;
  const auto it = Find(entries_.begin(), entries_.end(), key, id);
  if (it == entries_.end()) return false;
  ReleaseEntry(*it);
  entries_.erase(it);
  index_.RemoveOne(key);
  return true;
}

void LoadedIdWindow::MergeOlder(const std::vector<Hux::CStringW>& page) {
  // An id loaded before sits at the old front (same second as the anchor), so the search for it stays short.
  // One probe per id in the index, which adds an entry for an id it lacks; an id it holds either repeats within
  // this page (among the ids added so far, at the front), was loaded before (after them), or, kept by a hash,
  // only shares it (found in neither, added as new). The page's slots are fetched all at once, then probed.
  std::vector<LoadedIdIndex::Key> keys(page.size());
  for (size_t i = 0; i < page.size(); ++i) {
    keys[i] = LoadedIdIndex::KeyOf(page[i]);
    index_.Prefetch(keys[i]);
  }
  std::ptrdiff_t added = 0;
  for (size_t i = page.size(); i-- > 0;) {
    const Hux::CStringW& id = page[i];
    const LoadedIdIndex::Key& key = keys[i];
    uint64_t entry;
    if (index_.AddIfAbsent(key)) {
      entry = NewEntry(key, id);
    } else {
      const auto oldPart = entries_.begin() + added;
      if (Find(entries_.begin(), oldPart, key, id) != oldPart) continue;
      const auto old = Find(oldPart, entries_.end(), key, id);
      if (old != entries_.end()) {
        entry = *old;  // moves, text and all
        entries_.erase(old);
      } else {
        index_.Add(key);
        entry = NewEntry(key, id);
      }
    }
    entries_.push_front(entry);
    ++added;
  }
}

void LoadedIdWindow::clear() {
  entries_.clear();
  index_.clear();
  others_ = {};
  freeOthers_ = {};
}

}  // namespace ns_kelu_messager

#include "messenger_store/loaded_id_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "hux/number.h"

namespace ns_kelu_messager {
namespace {

// The window as a list of texts: what the compact one must always read back as.
class Model {
 public:
  void PushBack(const Hux::CStringW& id) { ids_.push_back(id); }
  void InsertAt(size_t position, const Hux::CStringW& id) {
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(position), id);
  }
  bool Remove(const Hux::CStringW& id) {
    auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it == ids_.end()) return false;
    ids_.erase(it);
    return true;
  }
  void MergeOlder(const std::vector<Hux::CStringW>& page) {
    std::ptrdiff_t added = 0;
    for (size_t i = page.size(); i-- > 0;) {
      const auto oldPart = ids_.begin() + added;
      if (std::find(ids_.begin(), oldPart, page[i]) != oldPart) continue;
      auto old = std::find(oldPart, ids_.end(), page[i]);
      if (old != ids_.end()) ids_.erase(old);
      ids_.push_front(page[i]);
      ++added;
    }
  }
  bool Contains(const Hux::CStringW& id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }
  std::vector<Hux::CStringW> Ids() const { return {ids_.begin(), ids_.end()}; }
  void clear() { ids_.clear(); }

 private:
  std::deque<Hux::CStringW> ids_;
};

// Row ids and other ids (texts, a leading zero, past the numbers kept) mixed, through every change the session
// makes: the window must read back as the list of texts does, and answer for every id as it does.
TEST(LoadedIdWindowTest, ReadsBackAsTheListOfTexts) {
  std::vector<Hux::CStringW> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(Hux::IntToStringW(i));
  for (const char16_t* other : {u"07", u"m-1", u"m-2", u"a", u"1000000000000000000", u"4294967296"})
    ids.push_back(Hux::CStringW(other));
  std::mt19937 random(5);
  auto any = [&] { return ids[random() % ids.size()]; };
  LoadedIdWindow window;
  Model model;
  for (int step = 0; step < 3000; ++step) {
    const int action = static_cast<int>(random() % 20);
    if (action < 4) {
      const Hux::CStringW id = any();
      window.PushBack(id);
      model.PushBack(id);
    } else if (action < 6) {
      const Hux::CStringW id = any();
      const size_t position = random() % (window.size() + 1);
      window.InsertAt(position, id);
      model.InsertAt(position, id);
    } else if (action < 12) {
      const Hux::CStringW id = any();
      ASSERT_EQ(window.Remove(id), model.Remove(id)) << step;
    } else if (action < 19) {
      std::vector<Hux::CStringW> page(random() % 8);
      for (auto& id : page) id = any();
      window.MergeOlder(page);
      model.MergeOlder(page);
    } else if (step % 7 == 0) {
      window.clear();
      model.clear();
    }
    ASSERT_EQ(window.Ids(), model.Ids()) << step;
    ASSERT_EQ(window.size(), model.Ids().size());
    if (!window.empty()) {
      ASSERT_EQ(window.Back(), model.Ids().back());
    }
    for (const Hux::CStringW& id : ids) ASSERT_EQ(window.Contains(id), model.Contains(id)) << step;
  }
}

}  // namespace
}  // namespace ns_kelu_messager

#pragma once
// A deque that allocates nothing until its first element: a store opens thousands of chat sessions
// and most never load a message, while an empty std::deque already holds a map and a block.

#include <cstddef>
#include <deque>
#include <memory>

namespace ns_kelu_messager {

template <typename T>
class LazyDeque {
 public:
  using Deque = std::deque<T>;
  using iterator = typename Deque::iterator;
  using const_iterator = typename Deque::const_iterator;

  const Deque& view() const { return items_ ? *items_ : Empty(); }
  size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return !items_ || items_->empty(); }

  // Without elements, both ends are those of one shared empty deque that nothing ever fills.
  iterator begin() { return items_ ? items_->begin() : Empty().begin(); }
  iterator end() { return items_ ? items_->end() : Empty().end(); }
  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }

  const T& operator[](size_t i) const { return (*items_)[i]; }
  const T& back() const { return items_->back(); }

  void push_back(const T& value) { Made().push_back(value); }
  void push_front(const T& value) { Made().push_front(value); }
  // Before `pos`; into an empty deque (whose only position is its end) the value is appended.
  void insert(iterator pos, const T& value) {
    if (items_) {
      items_->insert(pos, value);
    } else {
      Made().push_back(value);
    }
  }
  void erase(iterator pos) {
    if (items_) items_->erase(pos);
  }
  void clear() { items_.reset(); }

 private:
  static Deque& Empty() {
    static Deque empty;
    return empty;
  }
  Deque& Made() {
    if (!items_) items_ = std::make_unique<Deque>();
    return *items_;
  }

  std::unique_ptr<Deque> items_;
};

}  // namespace ns_kelu_messager

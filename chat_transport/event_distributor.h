#pragma once
// Fan-out of one listener interface to a set of listeners (not owned). Listeners are visited in
// ascending address order; registering one twice keeps it once.

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

namespace ns_kelu_messager {

template <typename Listener>
class EventDistributor {
 public:
  EventDistributor() = default;
  EventDistributor(const EventDistributor&) = delete;
  EventDistributor& operator=(const EventDistributor&) = delete;
  ~EventDistributor() { Clear(); }

  // Ignores null and the distributor itself.
  void AddListener(Listener* listener, const Listener* self) {
    if (listener == nullptr || listener == self) return;
    listeners_.insert(listener);
  }
  void RemoveListener(Listener* listener) {
    if (listener != nullptr) listeners_.erase(listener);
  }
  void Clear() { listeners_.clear(); }
  std::size_t GetListenerCount() const { return listeners_.size(); }

  // Calls each listener once. A listener removed by an earlier one during the pass is not called.
  // The pass runs over a copy of the set taken first, on the stack while it is small: an event per received
  // message allocates nothing here.
  template <typename Call>
  void ForEach(Call call) {
    constexpr std::size_t kOnStack = 8;
    const std::size_t count = listeners_.size();
    Listener* onStack[kOnStack];
    std::vector<Listener*> onHeap;
    Listener** snapshot = onStack;
    if (count > kOnStack) {
      onHeap.assign(listeners_.begin(), listeners_.end());
      snapshot = onHeap.data();
    } else {
      std::copy(listeners_.begin(), listeners_.end(), onStack);
    }
    for (std::size_t i = 0; i < count; ++i) {
      Listener* listener = snapshot[i];
      if (listener != nullptr && listeners_.count(listener) != 0) call(listener);
    }
  }

 private:
  std::set<Listener*> listeners_;
};

}  // namespace ns_kelu_messager

#pragma once
// Fan-out of one listener interface to a set of listeners (not owned). Listeners are visited in
// ascending address order; registering one twice keeps it once.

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
  template <typename Call>
  void ForEach(Call call) {
    std::vector<Listener*> snapshot(listeners_.begin(), listeners_.end());
    for (Listener* listener : snapshot) {
      if (listener != nullptr && listeners_.count(listener) != 0) call(listener);
    }
  }

 private:
  std::set<Listener*> listeners_;
};

}  // namespace ns_kelu_messager

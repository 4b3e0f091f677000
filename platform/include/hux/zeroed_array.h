#pragma once
// A table's slots taken zeroed from the allocator: a large table comes straight from fresh zero pages, with
// no pass to clear it, and zero is the tables' free mark.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace Hux {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

template <typename T>
ZeroedArray<T> AllocateZeroed(size_t count) {
  static_assert(std::is_trivial_v<T>, "slots are used as the allocator zeroed them");
  ZeroedArray<T> slots(static_cast<T*>(std::calloc(count, sizeof(T))));
  if (!slots) throw std::bad_alloc();
  return slots;
}

}  // namespace Hux

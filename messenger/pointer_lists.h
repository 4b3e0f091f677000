#pragma once
// Store lists handed to the user interface as lists of its interface pointers.

#include <vector>

namespace ns_kelu_messager {

// Appends every entry of `from` to `*out` as the interface type; 0 without an output list.
template <typename To, typename From>
int AppendAs(const std::vector<From*>& from, std::vector<To*>* out) {
  if (!out) return 0;
  out->insert(out->end(), from.begin(), from.end());
  return 1;
}

}  // namespace ns_kelu_messager

/*
 * Serves scripted numbers while installed and hands the earlier source back at the end.
 */
#include "platform/testing/scoped_random.h"

#include <utility>

namespace hux_test {

ScopedRandom::ScopedRandom(std::vector<int> sequence)
    : sequence_(std::move(sequence)), previous_(Hux::SetRandomSource(this)) {}

ScopedRandom::~ScopedRandom() { Hux::SetRandomSource(previous_); }

int ScopedRandom::Next() {
  // The empty check avoids a modulo by zero; with {4, 7} the third draw is 4 again.
  int value = sequence_.empty() ? 0 : sequence_[draws_ % sequence_.size()];
  ++draws_;
  return value;
}

}  // namespace hux_test

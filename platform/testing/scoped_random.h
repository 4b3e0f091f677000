#pragma once
// Replaces the process random source with a fixed sequence (repeated when used up) and records seeds.

#include <cstddef>
#include <vector>

#include "hux/random.h"

namespace hux_test {

class ScopedRandom : public Hux::IRandomSource {
 public:
  explicit ScopedRandom(std::vector<int> sequence);
  ~ScopedRandom() override;
  ScopedRandom(const ScopedRandom&) = delete;
  ScopedRandom& operator=(const ScopedRandom&) = delete;

  void Seed(unsigned int seed) override { seeds_.push_back(seed); }
  int Next() override;

  const std::vector<unsigned int>& seeds() const { return seeds_; }
  size_t draws() const { return draws_; }

 private:
  std::vector<int> sequence_;
  std::vector<unsigned int> seeds_;
  size_t draws_ = 0;
  Hux::IRandomSource* previous_;
};

}  // namespace hux_test

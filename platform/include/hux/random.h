#pragma once
// Process random numbers behind one replaceable source: the runtime's rand()/srand() by default.

#include <cstdint>

#include "hux/export.h"

namespace Hux {

class HUX_API IRandomSource {
 public:
  virtual ~IRandomSource() = default;
  virtual void Seed(unsigned int seed) = 0;
  // 0 .. RAND_MAX.
  virtual int Next() = 0;
};

// Installs a source (not owned); null restores rand(). Returns the previous one (null for rand()).
HUX_API IRandomSource* SetRandomSource(IRandomSource* source);

// The P2P library's source: seeds once per process from the cycle counter, then
// (first draw << 16) + second draw.
HUX_API uint32_t Random32();

// A draw from the kernel's entropy pool, for choices that must differ between processes that make them in
// the same second (a reconnect's jitter): a clock-seeded rand() gives them all the same value. An installed
// source answers instead, so tests stay exact.
HUX_API uint32_t SystemRandom32();

}  // namespace Hux

// The utility library's draw (rand() semantics) and its seed (srand()).
HUX_API int k_rand();
HUX_API void k_srand(unsigned int seed);

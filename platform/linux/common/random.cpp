/*
 * Supplies random numbers from rand() or the kernel, unless an IRandomSource is installed, in
 * which case that source answers k_rand, k_srand and SystemRandom32.
 */
#include "hux/random.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <sys/random.h>
#include <unistd.h>

namespace Hux {
namespace {

std::atomic<IRandomSource*> g_source{nullptr};
std::once_flag g_random32_seeded;

uint32_t CycleCounterLow32() {
#if defined(__x86_64__) || defined(__i386__)
  return static_cast<uint32_t>(__builtin_ia32_rdtsc());
#else
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_nsec ^ ts.tv_sec);
#endif
}

}  // namespace

// Returns the previous source so the caller can restore it. Nothing here deletes a source, so it
// must outlive its use.
IRandomSource* SetRandomSource(IRandomSource* source) { return g_source.exchange(source); }

uint32_t Random32() {
  // Seeds once per process, through whichever generator is active at the first call.
  std::call_once(g_random32_seeded, [] { k_srand(CycleCounterLow32()); });
  uint32_t high = static_cast<uint32_t>(k_rand());
  uint32_t low = static_cast<uint32_t>(k_rand());
  // Joins two draws: 3 and 5 give 196613. Bits of low above 16 add into the upper half, and
  // overflow wraps.
  return (high << 16) + low;
}

uint32_t SystemRandom32() {
  if (IRandomSource* s = g_source.load()) return static_cast<uint32_t>(s->Next());
  uint32_t value = 0;
  // GRND_NONBLOCK makes the call fail instead of waiting for entropy.
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  // No entropy yet (early boot): the cycle counter and pid still differ between processes.
  return CycleCounterLow32() ^ (static_cast<uint32_t>(getpid()) * 2654435761u);
}

}  // namespace Hux

int k_rand() {
  Hux::IRandomSource* s = Hux::g_source.load();
  return s ? s->Next() : rand();  // NOLINT: rand() semantics are the contract
}

void k_srand(unsigned int seed) {
  Hux::IRandomSource* s = Hux::g_source.load();
  if (s) {
    s->Seed(seed);
  } else {
    srand(seed);
  }
}

// Unpaced package checksum throughput against OpenSSL's MD5 over the same buffer (goal: 0.9x or better).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "maintenance/md5.h"

namespace {

const std::vector<char>& Buffer() {
  static const std::vector<char> buffer = [] {
    std::vector<char> b(8u << 20);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 + 7);
    return b;
  }();
  return buffer;
}

// The checksum thread's block size.
constexpr size_t kBlock = 1024;

void BM_ChecksumMd5(benchmark::State& state) {
  const auto& b = Buffer();
  for (auto _ : state) {
    Fenlo::MD5 md5;
    for (size_t i = 0; i < b.size(); i += kBlock) md5.Update(b.data() + i, kBlock);
    benchmark::DoNotOptimize(md5.HexDigest());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_BaselineOpenSslMd5(benchmark::State& state) {
  const auto& b = Buffer();
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(b.data(), b.size(), digest, &n, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

BENCHMARK(BM_BaselineOpenSslMd5);
BENCHMARK(BM_ChecksumMd5);

}  // namespace

// Best of five passes over the buffer, in seconds.
template <typename F>
double BestSeconds(F pass) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    pass();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& b = Buffer();
  double ours = BestSeconds([&] {
    Fenlo::MD5 md5;
    for (size_t i = 0; i < b.size(); i += kBlock) md5.Update(b.data() + i, kBlock);
    benchmark::DoNotOptimize(md5.HexDigest());
  });
  double base = BestSeconds([&] {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(b.data(), b.size(), digest, &n, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  });
  std::printf("checksum throughput / OpenSSL MD5 throughput: %.2fx (goal >= 0.90x)\n", base / ours);
  return 0;
}

// Unpaced package checksum throughput against OpenSSL's MD5 over the same 8 MiB buffer, fed in the
// checksum thread's 1 KiB blocks on our side (goal: at least 0.9 times OpenSSL's throughput, i.e. a CPU
// time ratio of at most 1.11). Both sides run interleaved over five repetitions; medians.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/run_times.h"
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

BENCHMARK(BM_BaselineOpenSslMd5)->Apply(bench::Repeated);
BENCHMARK(BM_ChecksumMd5)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("package checksum / OpenSSL MD5, time per 8 MiB", "BM_ChecksumMd5", "BM_BaselineOpenSslMd5",
                        1.11);
  });
}

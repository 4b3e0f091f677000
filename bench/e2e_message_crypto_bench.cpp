// Message encryption and decryption through the crypto service against the same OpenSSL AES-256-GCM calls
// made directly (fresh 12-byte IV, the same authenticated data, a 16-byte tag), for 1 KiB and 64 KiB
// bodies. The sides run alternated over 20 rounds; the throughput ratio of the median rounds is printed on
// CPU time beside wall time (goal: the service at 0.8x of the direct calls or better). The direct calls are the
// fair baseline: the least any client must do to seal and open the same message with the same cipher.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/run_times.h"
#include "crypto/openssl_crypto_service.h"

namespace {

struct Direct {
  std::string key = std::string(32, '\x42');
  std::string aad = std::string(98, 'a');  // the size of the service's authenticated fields below
  std::string iv, cipher, tag, plain;

  void Encrypt(const std::string& body) {
    iv.resize(12);
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    int n = 0;
    EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                      static_cast<int>(aad.size()));
    cipher.resize(body.size());
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                      reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
    int fin = 0;
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + n, &fin);
    tag.resize(16);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
  }

  bool Decrypt() {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    int n = 0;
    EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                      static_cast<int>(aad.size()));
    plain.resize(cipher.size());
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                      reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    int fin = 0;
    const bool ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
  }
};

struct Service {
  OpenSslCryptoService crypto;
  E2EKeyParams block;
  E2ECryptoBuffer buffer;

  Service() {
    block.key = Hux::CStringA(std::string(32, '\x42'));
    block.keyId = "kc_0123456789ABCDEF0123456789ABCDEF";
    block.sessionId = "room@conference.example";
    block.authorJid = "alice@example";
  }
  void Encrypt(const std::string& body) {
    buffer.s[0].str().assign(body);  // the caller fills buffer 0 with the body
    if (!crypto.EncryptMessage(block, buffer)) std::abort();
  }
  bool Decrypt() { return crypto.DecryptMessage(block, buffer) == 1; }
};

std::string Body(size_t size) { return std::string(size, 'm'); }

void BM_ServiceEncrypt(benchmark::State& state) {
  Service s;
  const std::string body = Body(static_cast<size_t>(state.range(0)));
  for (auto _ : state) s.Encrypt(body);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
void BM_DirectEncrypt(benchmark::State& state) {
  Direct d;
  const std::string body = Body(static_cast<size_t>(state.range(0)));
  for (auto _ : state) d.Encrypt(body);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
void BM_ServiceDecrypt(benchmark::State& state) {
  Service s;
  s.Encrypt(Body(static_cast<size_t>(state.range(0))));
  for (auto _ : state)
    if (!s.Decrypt()) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
void BM_DirectDecrypt(benchmark::State& state) {
  Direct d;
  d.Encrypt(Body(static_cast<size_t>(state.range(0))));
  for (auto _ : state)
    if (!d.Decrypt()) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DirectEncrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ServiceEncrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DirectDecrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ServiceDecrypt)->Arg(1024)->Arg(65536);

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Times {
  std::vector<double> walls, cpus;  // one per round
  double wall() const { return bench::MedianOf(walls); }
  double cpu() const { return bench::MedianOf(cpus); }
};

template <typename F>
void Measure(Times& t, F work) {
  const double w0 = WallSeconds(), c0 = CpuSeconds();
  work();
  t.walls.push_back(WallSeconds() - w0);
  t.cpus.push_back(CpuSeconds() - c0);
}

// Rounds alternate which side goes first; the median round of each side counts (a best round would favour
// whichever side the neighbours disturbed less once).
void Compare(size_t size, bool decrypt) {
  const int n = size <= 1024 ? 20000 : 1500;
  const std::string body = Body(size);
  Service s;
  Direct d;
  s.Encrypt(body);
  d.Encrypt(body);
  Times service, direct;
  for (int round = 0; round < 20; ++round) {
    auto runService = [&] {
      for (int i = 0; i < n; ++i)
        if (decrypt ? !s.Decrypt() : (s.Encrypt(body), false)) std::abort();
    };
    auto runDirect = [&] {
      for (int i = 0; i < n; ++i)
        if (decrypt ? !d.Decrypt() : (d.Encrypt(body), false)) std::abort();
    };
    if (round % 2) {
      Measure(service, runService);
      Measure(direct, runDirect);
    } else {
      Measure(direct, runDirect);
      Measure(service, runService);
    }
  }
  const double mb = static_cast<double>(n) * static_cast<double>(size) / (1 << 20);
  std::printf(
      "%s %6zu B: service %.0f MiB/s (cpu %.4f s, wall %.4f s), direct %.0f MiB/s (cpu %.4f s, wall %.4f s); "
      "service/direct throughput: %.2f CPU, %.2f wall (median of %zu rounds; goal >= 0.80)\n",
      decrypt ? "decrypt" : "encrypt", size, mb / service.cpu(), service.cpu(), service.wall(), mb / direct.cpu(),
      direct.cpu(), direct.wall(), direct.cpu() / service.cpu(), direct.wall() / service.wall(), service.cpus.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (bool decrypt : {false, true})
    for (size_t size : {size_t{1024}, size_t{65536}}) Compare(size, decrypt);
  return 0;
}

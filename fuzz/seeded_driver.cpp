// Short, repeatable fuzz run for ctest: every seed file in the folder given as the first argument (in name
// order), then a fixed number of random mutations of them (bit flips, byte changes, cuts, splices, repeats) from a fixed random
// seed: the second argument, else KCHAT_FUZZ_RUNS, else 1000. A count, not a time budget, so every machine
// runs the same inputs and a fault found once is found on every run. The same target builds as a libFuzzer binary with clang.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

const std::string* g_current = nullptr;

// A failing input is written to fuzz-crash.bin in the working folder, so the run can be repeated.
void SaveCurrentInput() {
  if (!g_current) return;
  if (FILE* f = std::fopen("fuzz-crash.bin", "wb")) {
    std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "failing input (%zu bytes) written to fuzz-crash.bin\n", g_current->size());
  }
}

void OnFatalSignal(int sig) {
  SaveCurrentInput();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// FNV-1a over every input run, in order: the same on every machine, so a run can be compared with another.
uint64_t g_digest = 14695981039346656037ull;

void Run(const std::string& input) {
  for (char c : input) g_digest = (g_digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  g_digest = (g_digest ^ 0xff) * 1099511628211ull;
  g_current = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  g_current = nullptr;
}

std::string Mutate(const std::vector<std::string>& seeds, std::mt19937& rng) {
  std::string s = seeds[rng() % seeds.size()];
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    const size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[pos % s.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        if (!s.empty()) s[pos % s.size()] = static_cast<char>(rng());
        break;
      case 2:
        s.resize(pos);
        break;
      case 3: {
        const std::string& other = seeds[rng() % seeds.size()];
        const size_t from = other.empty() ? 0 : rng() % other.size();
        s.insert(pos, other.substr(from, rng() % 64));
        break;
      }
      case 4: {
        const size_t len = std::min<size_t>(s.size() - std::min(pos, s.size()), 1 + rng() % 16);
        std::string piece = s.substr(std::min(pos, s.size()), len);
        for (unsigned n = rng() % 64; n > 0; --n) s.insert(pos, piece);
        break;
      }
      default:
        s.insert(pos, 1, static_cast<char>(rng()));
        break;
    }
    if (s.size() > (1u << 20)) s.resize(1u << 20);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGABRT, OnFatalSignal);
  std::signal(SIGSEGV, OnFatalSignal);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrentInput);
  std::vector<std::string> seeds;
  if (argc > 1) {
    // By name: the folder's own order differs between machines, and the mutations follow the seeds.
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      seeds.push_back(text.str());
    }
  }
  if (seeds.empty()) seeds.push_back(std::string());
  for (const std::string& seed : seeds) Run(seed);

  const char* env = std::getenv("KCHAT_FUZZ_RUNS");
  const char* count = argc > 2 ? argv[2] : env;
  const long runs = count && std::atol(count) > 0 ? std::atol(count) : 1000;
  std::mt19937 rng(20261214);
  for (long i = 0; i < runs; ++i) Run(Mutate(seeds, rng));
  std::printf("%zu seeds, %ld mutated runs, inputs %016llx\n", seeds.size(), runs,
              static_cast<unsigned long long>(g_digest));
  return 0;
}

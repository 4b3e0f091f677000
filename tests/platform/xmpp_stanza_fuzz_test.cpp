// Seeded random-mutation fuzzing of the stanza codec, run for a short fixed time under the sanitizers.
// Seeds: the stanza fuzz target's seed files, plus every sample record encoded.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qvx_xmpp/stanza_codec.h"
#include "xmpp_test_records.h"

namespace qvx_xmpp {
namespace {

// KCHAT_FUZZ_SECONDS lengthens a run by hand; ctest keeps the short default.
std::chrono::seconds Budget() {
  const char* env = std::getenv("KCHAT_FUZZ_SECONDS");
  const int seconds = env ? std::atoi(env) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 3);
}
constexpr uint32_t kSeed = 20261214;

std::vector<std::string> LoadSeeds() {
  std::vector<std::string> seeds;
  // ctest gives the source folder; the build may be cached under another path, so __FILE__ is no guide.
  const char* source = std::getenv("KCHAT_SOURCE_DIR");
  const std::filesystem::path dir =
      std::filesystem::path(source ? source : ".") / "fuzz" / "seeds" / "stanza_codec";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    seeds.push_back(text.str());
  }
  std::sort(seeds.begin(), seeds.end());  // directory order varies; the run must not
  for (const xmpp_test::PayloadCase& c : xmpp_test::PayloadCases()) {
    IMMessageParam m = xmpp_test::BaseRecord();
    c.fill(m);
    seeds.push_back(xmpp_test::Encoded(m));
  }
  return seeds;
}

// Fragments that steer mutations towards the parser's corners.
const char* const kTokens[] = {
    "<",
    ">",
    "/>",
    "</",
    "<a>",
    "</a>",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "<!",
    "<?",
    "<?xml ",
    "\"",
    "'",
    "=",
    "&",
    "&#x",
    "&#x26;",
    "&#0;",
    "&#xFFFFFFFF;",
    "&amp;",
    "&lt",
    ";",
    " ",
    "\n",
    "\r\n",
    "\xEF\xBB\xBF",
    "\xEF\xBF\xBF",
    "\xF0\x9F\x98\x80",
    "\xC3",
    "\x80",
    "\0",
    "xmlns=\"kelu:xmpp:e2e\"",
    "<bp><msg id=\"a-1\" last=\"true\"/><req id=\"r\" type=\"1\" option=\"9223372036854775807\"/></bp>",
    "<klext t=\"-1\" time=\"-9223372036854775808\">",
    "<body raw=\" \"/>",
    "<e2e xmlns=\"kelu:xmpp:e2e\" kind=\"1\">",
    "<a><a><a><a><a><a><a><a>",
    "</a></a></a></a>",
    "f=\"99999999999999999999\"",
};

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}

  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string Mutate(std::string s, const std::vector<std::string>& seeds) {
    const int rounds = 1 + static_cast<int>(Below(8));
    for (int r = 0; r < rounds; ++r) {
      const size_t pos = Below(s.size() + 1);
      switch (Below(8)) {
        case 0:  // flip a bit
          if (!s.empty()) s[Below(s.size())] ^= static_cast<char>(1u << Below(8));
          break;
        case 1:  // random byte
          s.insert(pos, 1, static_cast<char>(Below(256)));
          break;
        case 2:  // delete a range
          if (!s.empty()) s.erase(Below(s.size()), 1 + Below(16));
          break;
        case 3:  // insert a token
          s.insert(pos, kTokens[Below(std::size(kTokens))]);
          break;
        case 4: {  // duplicate a chunk
          if (s.empty()) break;
          const size_t from = Below(s.size());
          s.insert(pos, s.substr(from, 1 + Below(64)));
          break;
        }
        case 5: {  // splice in part of another seed
          const std::string& other = seeds[Below(seeds.size())];
          const size_t from = Below(other.size());
          s.insert(pos, other.substr(from, 1 + Below(128)));
          break;
        }
        case 6:  // truncate
          s.resize(Below(s.size() + 1));
          break;
        default:  // overwrite with a printable character
          if (!s.empty()) s[Below(s.size())] = static_cast<char>(' ' + Below(95));
          break;
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

// Decoding never fails unsafely; a decoded record encodes to a stanza that decodes and re-encodes the same.
void CheckOne(const std::string& input, int* decoded) {
  IMMessageParam m;
  if (StanzaCodec::Decode(input, &m) != StanzaError::kNone) {
    ASSERT_TRUE(m.body.IsEmpty());
    ASSERT_EQ(m.type, kMessageTypeUnset);
    return;
  }
  ++*decoded;
  std::string once;
  const StanzaError encoded = StanzaCodec::Encode(m, &once);
  if (encoded == StanzaError::kTooLarge) return;  // escaping can grow a stanza past the bound
  ASSERT_EQ(encoded, StanzaError::kNone);
  ASSERT_EQ(hux_test::XmlWellFormedError(once), "") << once;
  IMMessageParam again;
  ASSERT_EQ(StanzaCodec::Decode(once, &again), StanzaError::kNone) << once;
  std::string twice;
  ASSERT_EQ(StanzaCodec::Encode(again, &twice), StanzaError::kNone);
  ASSERT_EQ(twice, once);
}

TEST(StanzaCodecFuzzTest, MutatedStanzasNeverBreakTheCodec) {
  const std::vector<std::string> seeds = LoadSeeds();
  ASSERT_GT(seeds.size(), xmpp_test::PayloadCases().size()) << "seed stanzas missing";
  Mutator mutator(kSeed);
  int runs = 0, decoded = 0;
  for (const std::string& seed : seeds) {
    CheckOne(seed, &decoded);
    if (HasFatalFailure()) return;
  }
  const auto end = std::chrono::steady_clock::now() + Budget();
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 64; ++i, ++runs) {
      const std::string input = mutator.Mutate(seeds[mutator.Below(seeds.size())], seeds);
      CheckOne(input, &decoded);
      if (HasFatalFailure()) {
        std::cerr << "input: " << testing::PrintToString(input) << "\n";
        return;
      }
    }
  }
  std::cout << "stanza fuzz: " << runs << " inputs, " << decoded << " decoded\n";
  EXPECT_GT(decoded, 0);
}

TEST(StanzaCodecFuzzTest, RandomBytesAreRefusedCleanly) {
  Mutator mutator(kSeed + 1);
  int decoded = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input(mutator.Below(300), '\0');
    for (char& c : input) c = static_cast<char>(mutator.Below(256));
    CheckOne(input, &decoded);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace qvx_xmpp

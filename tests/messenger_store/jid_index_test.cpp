/*
 * Runs JidIndex beside a std::map through random inserts and erases and compares size and look-ups
 * after each step, then checks JidLess against the standard string order. The index holds numbers,
 * not text: the caller supplies the hash and a function that turns a number back into its key.
 */
#include "messenger_store/jid_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace ns_kelu_messager {
namespace {

// Random adds and removes against a std::map, with hashes squeezed to a few values so that probe runs
// are long, wrap around the end of the table and have holes punched in their middle.
TEST(JidIndex, AgreesWithAMapUnderHeavyCollisions) {
  std::vector<std::u16string> keys;
  for (int i = 0; i < 64; ++i) keys.push_back(u"member" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"@x");
  // key[6] is the letter after "member". 'd' is 100, divisible by 5, and gets all ones; 'a' is 97
  // and gets 97 % 3 = 1. So 64 keys share four hashes.
  auto weakHash = [](const std::u16string& key) -> uint64_t { return key[6] % 5 == 0 ? ~uint64_t{0} : key[6] % 3; };
  JidIndex<uint32_t> index;
  std::map<std::u16string, uint32_t> model;
  auto keyOf = [&keys](uint32_t i) { return std::u16string_view(keys[i]); };
  std::mt19937 random(7);
  for (int step = 0; step < 4000; ++step) {
    const uint32_t k = random() % keys.size();
    const bool present = model.count(keys[k]) != 0;
    if (random() % 2) {
      if (!present) {
        // InsertNew is called for absent keys alone; the test makes that check itself through the
        // map.
        index.InsertNew(weakHash(keys[k]), k);
        model[keys[k]] = k;
      }
    } else {
      EXPECT_EQ(index.Erase(keys[k], weakHash(keys[k]), keyOf), present);
      model.erase(keys[k]);
    }
    ASSERT_EQ(index.Size(), model.size());
    // Looking up every key after each step catches an erase that cuts off keys further along the
    // same run.
    for (uint32_t i = 0; i < keys.size(); ++i) {
      const uint32_t* found = index.Find(keys[i], weakHash(keys[i]), keyOf);
      ASSERT_EQ(found != nullptr, model.count(keys[i]) != 0) << "step " << step << " key " << i;
      if (found) {
        ASSERT_EQ(*found, i);
      }
    }
  }
}

TEST(JidIndex, JidLessIsCodeUnitOrder) {
  const std::u16string texts[] = {u"",
                                  u"a",
                                  u"member1@x",
                                  u"member10@x",
                                  u"member2@x",
                                  u"memberA@x",
                                  u"Member1@x",
                                  u"abcd",
                                  u"abcde",
                                  u"abce",
                                  u"abcdefgh\u00e9",
                                  u"abcdefgh\uffff",
                                  u"abcdefgh\u0100z",
                                  u"abcdefghz",
                                  u"\U0001F600@x",
                                  u"\uffff@x"};
  for (size_t a = 0; a < std::size(texts); ++a)
    for (size_t b = 0; b < std::size(texts); ++b)
      EXPECT_EQ(JidLess(texts[a], texts[b]), texts[a] < texts[b]) << a << " / " << b;
}

}  // namespace
}  // namespace ns_kelu_messager

#include "tools/kchat-host/received_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using Outcome = ReceivedTexts::Outcome;

// Each text ends one wait; only the most recent texts are kept, by count and by bytes.
TEST(ReceivedTextsTest, KeepsABoundedWindowOfRecentTexts) {
  ReceivedTexts texts;
  texts.Keep("hello alice");
  EXPECT_EQ(texts.Await("alice", milliseconds(0)), Outcome::kReached);
  EXPECT_EQ(texts.Await("alice", milliseconds(0)), Outcome::kTimedOut);  // taken by the first wait

  for (size_t i = 0; i < ReceivedTexts::kMaxTexts + 500; ++i) texts.Keep("text " + std::to_string(i) + ";");
  EXPECT_EQ(texts.size(), ReceivedTexts::kMaxTexts);
  EXPECT_EQ(texts.Await("text 499;", milliseconds(0)), Outcome::kTimedOut);  // dropped, the oldest
  EXPECT_EQ(texts.Await("text 500;", milliseconds(0)), Outcome::kReached);

  const std::string large(ReceivedTexts::kMaxBytes / 4, 'x');
  for (int i = 0; i < 6; ++i) texts.Keep(large + std::to_string(i));
  EXPECT_LE(texts.bytes(), ReceivedTexts::kMaxBytes);
  EXPECT_EQ(texts.Await(large + "1", milliseconds(0)), Outcome::kTimedOut);
  EXPECT_EQ(texts.Await(large + "5", milliseconds(0)), Outcome::kReached);
}

// A text kept while a wait runs ends it; a stop ends every wait, also later ones.
TEST(ReceivedTextsTest, AWaitEndsOnItsTextOrAStop) {
  ReceivedTexts texts;
  std::thread keeper([&] {
    std::this_thread::sleep_for(milliseconds(20));
    texts.Keep("late one");
  });
  EXPECT_EQ(texts.Await("late", std::chrono::seconds(60)), Outcome::kReached);
  keeper.join();
  std::thread stopper([&] { texts.Stop(); });
  EXPECT_EQ(texts.Await("never", std::chrono::seconds(60)), Outcome::kStopped);
  stopper.join();
  EXPECT_EQ(texts.Await("never", std::chrono::seconds(60)), Outcome::kStopped);
}

}  // namespace

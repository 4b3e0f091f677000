#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  // Calendar tests expect UTC unless a suite sets its own zone.
  setenv("TZ", "UTC", 1);
  tzset();
  // Tests that read files beside their sources (seeds, fixtures) find the tree here.
  setenv("KCHAT_SOURCE_DIR", KCHAT_SOURCE_DIR, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

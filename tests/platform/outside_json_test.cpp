/*
 * Checks a strict JSON parser that limits nesting and size, and reports failure by its return
 * value and an error text. Nesting of 64 passes and 65 fails; brackets inside strings do not
 * count.
 */
#include <gtest/gtest.h>

#include <string>

#include "hux/outside_json.h"

namespace {

TEST(OutsideJsonTest, TableOfTexts) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"a":1,"b":[true,null,"x"]})", true},
      {"[1,2,3]", true},
      {"42", true},
      {std::string(1001, '[') + std::string(1001, ']'), false},  // jsoncpp throws past its stack limit
      {std::string(64, '[') + std::string(64, ']'), true},
      {std::string(65, '[') + std::string(65, ']'), false},
      {std::string(65, '{'), false},
      {R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", true},  // brackets in a string
      {R"({"a":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", true},
      {R"({"a":1} trailing)", false},
      {R"({"a":1,})", false},
      {"// c\n{}", false},
      {"", false},
      {"{\"a\":\"\xff\"}", true},
      {"{\"a\":1e99999}", false},
  };
  for (const Case& c : cases) {
    Json::Value out;
    std::string error;
    EXPECT_EQ(Hux::ParseOutsideJson(c.text, &out, &error), c.ok) << c.text.substr(0, 40);
    // The error text must be empty exactly when parsing succeeds, so both signals agree.
    EXPECT_EQ(error.empty(), c.ok) << c.text.substr(0, 40);
  }
}

TEST(OutsideJsonTest, SizeBoundAndObjectCheckLeaveOutputAlone) {
  Json::Value out("kept");
  Hux::OutsideJsonLimits small;
  small.max_bytes = 8;
  // The text is 14 bytes, over the limit of 8. Like the array refused next, it leaves the earlier
  // value in place, and a null error pointer is accepted.
  EXPECT_FALSE(Hux::ParseOutsideJson(R"({"a":"123456"})", &out, nullptr, small));
  EXPECT_FALSE(Hux::ParseOutsideJsonObject("[1]", &out));
  EXPECT_EQ(out.asString(), "kept");
  ASSERT_TRUE(Hux::ParseOutsideJsonObject(R"({"k":"v"})", &out));
  EXPECT_EQ(out["k"].asString(), "v");
}

}  // namespace

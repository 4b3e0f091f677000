/*
 * Pins the Base64 encoder and decoder to fixed vectors and lists malformed texts the decoder must
 * refuse without touching its output.
 */
#include "hux/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64Test, KnownVectorsRoundTrip) {
  struct Case {
    std::string bytes, text;
  };
  // The bytes 00 FF FE split into the six-bit values 0, 15, 63 and 62, hence "AP/+".
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Hux::EncodeBase64(c.bytes), c.text);
    std::string out = "x";
    ASSERT_TRUE(Hux::DecodeBase64(c.text, &out));
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(Base64Test, BadTextFailsAndLeavesOutputAlone) {
  // "Zh==" is refused because h stands for 33, whose low four bits, 0001, belong to no byte.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zm=v", "Zg==Zg==", "Zm9v\n", "Zm9v YmFy", "Zm-v"}) {
    SCOPED_TRACE(bad);
    std::string out = "keep";
    EXPECT_FALSE(Hux::DecodeBase64(bad, &out));
    EXPECT_EQ(out, "keep");
  }
}

}  // namespace

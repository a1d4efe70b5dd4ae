#include "install/release_signature.hpp"

#include <gtest/gtest.h>

namespace vornmcp {
namespace {

TEST(Base64, DecodesPaddedTextAndRejectsTheRest) {
  EXPECT_EQ(decode_base64(" aGk= \n"), "hi");
  EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
  EXPECT_EQ(decode_base64("aGVs"), "hel");
  EXPECT_EQ(decode_base64("+/+/AA=="), std::string("\xfb\xff\xbf\x00", 4));
  EXPECT_EQ(decode_base64(""), "");
  for (const char* bad : {"aGk", "aG=k", "a===", "aGk*", "aGk=aGk="}) EXPECT_FALSE(decode_base64(bad)) << bad;
}

}  // namespace
}  // namespace vornmcp

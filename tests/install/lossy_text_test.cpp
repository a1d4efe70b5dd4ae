#include "install/lossy_text.hpp"

#include <gtest/gtest.h>

#include "install/release_signature.hpp"

namespace vornmcp {
namespace {

TEST(LossyUtf8, ReplacesEachInvalidSequenceOnce) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain 中文", "plain 中文"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                             // cut short: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(decode_utf8_lossy(bytes), text);
    EXPECT_EQ(is_well_formed_utf8(bytes), bytes == text);
  }
}

TEST(LossyUtf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\n1.0\r\n"), "1.0");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80" "a b\xC2\xA0"), "a b");
  EXPECT_EQ(trim_white_space(" \n "), "");
  EXPECT_EQ(trim_trailing_white_space("  x \n\n"), "  x");
  EXPECT_EQ(trim_trailing_white_space("中"), "中");
}

TEST(Base64, DecodesPaddedTextAndRejectsTheRest) {
  EXPECT_EQ(decode_base64(" aGk= \n"), "hi");
  EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
  EXPECT_EQ(decode_base64("aGVs"), "hel");
  EXPECT_EQ(decode_base64(""), "");
  for (const char* bad : {"aGk", "aG=k", "a===", "aGk*", "aGk=aGk="}) EXPECT_FALSE(decode_base64(bad)) << bad;
}

}  // namespace
}  // namespace vornmcp

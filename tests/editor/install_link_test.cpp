#include "editor/install_link.hpp"

#include <gtest/gtest.h>

namespace vornmcp {
namespace {

TEST(InstallLink, EncodesBase64WithTheCharactersAQueryWouldChangeEscaped) {
  // RFC 4648's vectors, then bytes that give '+', '/' and padding.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg%3D%3D"},
      {"fo", "Zm8%3D"},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "%2B%2F8%3D"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(base64_for_link(bytes), encoded) << encoded;
}

TEST(InstallLink, CherryStudiosLinkCarriesOurServerUnderItsContainer) {
  auto link = client_install_link("cherry-studio");
  ASSERT_TRUE(link) << link.error();
  // base64 of {"mcpServers":{"vorn":{"command":"vornmcp","args":["mcp"]}}}, made apart from the panel.
  EXPECT_EQ(*link,
            "cherrystudio://mcp/install?servers="
            "eyJtY3BTZXJ2ZXJzIjp7InZvcm4iOnsiY29tbWFuZCI6InZvcm5tY3AiLCJhcmdzIjpbIm1jcCJdfX19");
}

TEST(InstallLink, OnlyAClientWithoutAFileHasOne) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"cursor", "Cursor 读取配置文件，没有安装链接"},
      {"nope", "Unknown editor"},
      {"cherrystudio://mcp/install?servers=x", "Unknown editor"},
      {"", "Unknown editor"},
  };
  for (const auto& [id, error] : cases) {
    auto link = client_install_link(id);
    ASSERT_FALSE(link) << id;
    EXPECT_EQ(link.error(), error);
  }
}

}  // namespace
}  // namespace vornmcp

#include "install/release_settings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vornmcp {
namespace {

TEST(ReleaseSettings, EnvironmentOverridesTheBuiltInDefaultUnlessEmpty) {
  const std::map<std::string, std::string, std::less<>> environment{
      {"VORNMCP_DOWNLOAD_HOST", "127.0.0.1:8443"}, {"VORNMCP_GITHUB_HOST", ""}, {"VORNMCP_CA_FILE", "/tmp/ca.pem"}};
  const ReleaseSettings settings = read_release_settings([&](std::string_view name) -> std::optional<std::string> {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
  EXPECT_EQ(settings.download_host, "127.0.0.1:8443");
  EXPECT_EQ(settings.github_host, VORNMCP_DEFAULT_GITHUB_HOST);
  EXPECT_EQ(settings.gitee_host, VORNMCP_DEFAULT_GITEE_HOST);
  EXPECT_EQ(settings.release_pubkey, VORNMCP_DEFAULT_RELEASE_PUBKEY);
  EXPECT_EQ(settings.ca_file, "/tmp/ca.pem");
}

}  // namespace
}  // namespace vornmcp

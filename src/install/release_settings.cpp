#include "install/release_settings.hpp"

#include <cstdlib>

namespace vornmcp {
namespace {

std::string setting(const EnvironmentLookup& lookup, std::string_view name, const char* built_in) {
  if (auto value = lookup(name); value && !value->empty()) return *value;
  return built_in;
}

}  // namespace

ReleaseSettings read_release_settings(const EnvironmentLookup& lookup) {
  return {
      .download_host = setting(lookup, "VORNMCP_DOWNLOAD_HOST", VORNMCP_DEFAULT_DOWNLOAD_HOST),
      .github_host = setting(lookup, "VORNMCP_GITHUB_HOST", VORNMCP_DEFAULT_GITHUB_HOST),
      .gitee_host = setting(lookup, "VORNMCP_GITEE_HOST", VORNMCP_DEFAULT_GITEE_HOST),
      .release_pubkey = setting(lookup, "VORNMCP_RELEASE_PUBKEY", VORNMCP_DEFAULT_RELEASE_PUBKEY),
      .ca_file = setting(lookup, "VORNMCP_CA_FILE", VORNMCP_DEFAULT_CA_FILE),
  };
}

ReleaseSettings read_release_settings() {
  return read_release_settings([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace vornmcp

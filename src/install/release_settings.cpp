#include "install/release_settings.hpp"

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

}  // namespace vornmcp

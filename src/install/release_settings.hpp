#pragma once

#include <string>

#include "platform/environment.hpp"

namespace vornmcp {

// Where downloads come from and how they are checked. Each value is the environment variable of
// the same name when it is set and not empty, else the default built in at compile time.
struct ReleaseSettings {
  std::string download_host;   // VORNMCP_DOWNLOAD_HOST
  std::string github_host;     // VORNMCP_GITHUB_HOST
  std::string gitee_host;      // VORNMCP_GITEE_HOST
  std::string release_pubkey;  // VORNMCP_RELEASE_PUBKEY
  std::string ca_file;         // VORNMCP_CA_FILE
};

ReleaseSettings read_release_settings(const EnvironmentLookup& lookup = process_environment());

}  // namespace vornmcp

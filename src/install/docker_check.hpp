#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/probe_limits.hpp"

namespace vornmcp {

struct DockerSearch {
  // Probed in order; the first that exists (following links, any kind of entry) is used.
  std::vector<std::filesystem::path> candidates;
  // Asked with "-lc 'which docker'" when no candidate exists.
  std::vector<std::string> login_shells;
  std::chrono::milliseconds login_shell_limit = default_login_shell_limit;
  std::chrono::milliseconds version_limit = docker_version_limit;
  std::chrono::milliseconds info_limit = docker_info_limit;
};

// The machine's usual places and the two login shells.
DockerSearch default_docker_search();

struct DockerStatus {
  bool installed = false;
  bool running = false;
  // Set exactly when installed; may be empty.
  std::optional<std::string> version;

  bool operator==(const DockerStatus&) const = default;
};

// "Docker version 24.0.7, build afdd53b" -> "24.0.7".
std::string docker_version_from(std::string_view version_output);

// Finds docker, asks its version and whether its daemon answers "info".
DockerStatus check_docker(const DockerSearch& search);

}  // namespace vornmcp

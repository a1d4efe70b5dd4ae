#pragma once

#include <chrono>

namespace vornmcp {

using namespace std::chrono_literals;

// How long each child process the panel starts may run before it is killed and counts as failed.
// Generous enough for slow start files and a busy machine, short enough that a hung program
// cannot hold a command for good.

// "zsh/bash -lc 'which NAME'": the user's start files run first (nvm set-up alone can take seconds).
inline constexpr std::chrono::milliseconds default_login_shell_limit = 15s;
// "vornmcp -V".
inline constexpr std::chrono::milliseconds default_version_query_limit = 10s;
// "ps -p N -o comm=".
inline constexpr std::chrono::milliseconds process_name_limit = 5s;
// "vornmcp serve --install": the tool registers its own service with the system.
inline constexpr std::chrono::milliseconds serve_install_limit = 60s;
// "docker --version".
inline constexpr std::chrono::milliseconds docker_version_limit = 10s;
// "docker info": talks to the daemon, which may hang while it starts.
inline constexpr std::chrono::milliseconds docker_info_limit = 15s;
// "sudo ln -sf ...": may wait for a password typed at the terminal the panel was started from.
inline constexpr std::chrono::milliseconds default_privileged_link_limit = 60s;

// Whole-request limits of the downloads.
inline constexpr std::chrono::milliseconds tool_download_limit = 120s;
inline constexpr std::chrono::milliseconds skill_download_limit = 30s;

}  // namespace vornmcp

#pragma once

#include <chrono>

namespace vornmcp {

using namespace std::chrono_literals;

// How long each child process the panel starts may run before it is killed and counts as failed.
// Generous enough for slow start files and a busy machine, short enough that a hung program
// cannot hold a command for good.

// "zsh/bash -lc 'which NAME'": the user's start files run first (nvm set-up alone can take seconds).
inline constexpr std::chrono::milliseconds kLoginShellLimit = 15s;
// "vornmcp -V".
inline constexpr std::chrono::milliseconds kVersionQueryLimit = 10s;
// "ps -p N -o comm=".
inline constexpr std::chrono::milliseconds kProcessNameLimit = 5s;
// "vornmcp serve --install": the tool registers its own service with the system.
inline constexpr std::chrono::milliseconds kServeInstallLimit = 60s;
// "docker --version".
inline constexpr std::chrono::milliseconds kDockerVersionLimit = 10s;
// "docker info": talks to the daemon, which may hang while it starts.
inline constexpr std::chrono::milliseconds kDockerInfoLimit = 15s;
// "sudo ln -sf ...": may wait for a password typed at the terminal the panel was started from.
inline constexpr std::chrono::milliseconds kPrivilegedLinkLimit = 60s;

// Whole-request limits of the downloads.
inline constexpr std::chrono::milliseconds kToolDownloadLimit = 120s;
inline constexpr std::chrono::milliseconds kSkillDownloadLimit = 30s;

}  // namespace vornmcp

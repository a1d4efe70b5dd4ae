#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace vornmcp {

// Starts `program` (a path, not looked up in PATH) with `arguments` as a process that lives on its
// own: standard input, output and error on the null device, a session of its own so signals sent to
// the panel's terminal or process group miss it, and a background thread that reaps it when it
// exits. Returns its pid, or the OS error text when it could not be started.
std::expected<pid_t, std::string> start_detached_process(const std::filesystem::path& program,
                                                         std::span<const std::string> arguments);

}  // namespace vornmcp

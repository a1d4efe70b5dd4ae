#pragma once

#include <filesystem>
#include <optional>

#include "service/service_process.hpp"

namespace vornmcp {

// `<home>/.vorn/serve.pid`, which the tool's service writes.
std::filesystem::path serve_pid_path(const std::filesystem::path& home);

// The service started outside the panel: the process serve.pid names, when that process is the
// tool's service (identify_service_process). A missing, unreadable or malformed file, or a pid
// that names some other process, gives nothing. The file is read without blocking and only up to a
// small size, so nothing at that path can hold the caller up.
std::optional<ServiceProcess> detect_external_serve(const std::filesystem::path& home);

}  // namespace vornmcp

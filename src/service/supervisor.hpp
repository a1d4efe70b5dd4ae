#pragma once

#include <filesystem>

#include "service/service_child.hpp"

namespace vornmcp {

// Starts `<executable_dir>/binaries/vornmcp serve` once, records its pid in `child` and reports
// the outcome on standard error. Starts nothing when serve.pid under `home` names a live service.
// Runs on a worker; never throws.
void start_service(const std::filesystem::path& executable_dir, const std::filesystem::path& home,
                   ServiceChild& child);

}  // namespace vornmcp

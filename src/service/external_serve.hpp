#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vornmcp {

// A service started outside the panel: running exactly when `pid` is set.
struct ExternalServe {
  bool running = false;
  std::optional<std::uint32_t> pid;
};

// Reads `<home>/.vorn/serve.pid` and probes the process it names with the null signal. Never fails.
ExternalServe detect_external_serve(const std::filesystem::path& home);

}  // namespace vornmcp

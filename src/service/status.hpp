#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service/service_child.hpp"

namespace vornmcp {

// The answer of get_status.
struct ServiceStatus {
  bool running = false;
  std::optional<std::uint32_t> pid;
  bool logged_in = false;
  std::optional<std::string> app_key_preview;

  bool operator==(const ServiceStatus&) const = default;
};

// The first 8 bytes of the key, cut back to a character boundary, and "...": enough to recognise
// the key, never the whole secret.
std::string app_key_preview(std::string_view key);

// Whether the service runs (the panel's own child while it has not ended, else the service that
// serve.pid names) and who is logged in. Holds the child's lock for the whole call, so a start
// recorded meanwhile waits for it.
ServiceStatus get_status(ServiceChild& child, const std::filesystem::path& home);

}  // namespace vornmcp

#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "service/service_child.hpp"

namespace vornmcp {

// What the page's start, stop and restart of the service work with.
struct ServiceControls {
  std::filesystem::path home;
  // The copy beside the panel, tried first; empty when the panel's folder is unknown.
  std::filesystem::path bundled_tool;
  // The tool found on the machine otherwise (discovery); asked only when the bundled copy is missing.
  std::function<std::optional<std::string>()> find_tool;
  // Runs on the waiting thread when a service started here ends.
  std::function<void()> on_end;
  // After SIGTERM the service has this long to end before it gets SIGKILL.
  std::chrono::milliseconds stop_grace = std::chrono::seconds(5);
  // A service still there this long after SIGKILL makes the stop fail.
  std::chrono::milliseconds kill_grace = std::chrono::seconds(5);
};

// The error texts the page shows.
inline constexpr std::string_view no_tool_to_start_text = "未找到 vornmcp CLI，无法启动服务";

// Starts the service (the bundled copy, else the tool discovery finds) unless one runs already:
// the panel's own, or the one serve.pid names. One start or stop runs at a time (`child.control`).
std::expected<void, std::string> start_service(const ServiceControls& controls, ServiceChild& child);

// Stops the running service, the panel's own or the one serve.pid names (identity checked): SIGTERM
// to its process group, then SIGKILL after the grace. Nothing running is no error.
std::expected<void, std::string> stop_service(const ServiceControls& controls, ServiceChild& child);

// Stops the running service and starts one, with no other start or stop in between.
std::expected<void, std::string> restart_service(const ServiceControls& controls, ServiceChild& child);

}  // namespace vornmcp

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service/service_child.hpp"

namespace vornmcp {

// Why the panel's own service is no longer running, when nobody asked it to stop.
struct ServiceEnd {
  // "退出码 1", "被信号 9 终止", or gave_up_text.
  std::string reason;
  // The last lines of the service's log.
  std::string output;

  bool operator==(const ServiceEnd&) const = default;
};

// The answer of get_status.
struct ServiceStatus {
  bool running = false;
  std::optional<std::uint32_t> pid;
  bool logged_in = false;
  std::optional<std::string> app_key_preview;
  // Only while no service runs.
  std::optional<ServiceEnd> ended;

  bool operator==(const ServiceStatus&) const = default;
};

// The first 8 bytes of the key, cut back to a character boundary, and "...": enough to recognise
// the key, never the whole secret.
std::string app_key_preview(std::string_view key);

// The reason of an unexpected end as the card shows it after "已停止 · ".
std::string end_reason_text(const ChildExit& exit);

// How many of the log's last lines go with an unexpected end.
inline constexpr std::size_t end_output_lines = 5;

// Whether the service runs (the panel's own child while it has not ended, else the service that
// serve.pid names) and who is logged in. Holds the child's lock for the whole call, so a start
// recorded meanwhile waits for it.
ServiceStatus get_status(ServiceChild& child, const std::filesystem::path& home);

}  // namespace vornmcp

#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace vornmcp {

// The service process this panel started: empty until the start succeeds, then set once and
// never cleared. `get_status` holds the lock for its whole run.
struct ServiceChild {
  std::mutex lock;
  std::optional<std::uint32_t> pid;
};

}  // namespace vornmcp

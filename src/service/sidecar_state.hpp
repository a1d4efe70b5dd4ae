#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace vornmcp {

// The pid of the service child this panel started: empty until the start succeeds, then set once
// and never cleared. `get_status` holds the lock for its whole run.
struct SidecarState {
  std::mutex lock;
  std::optional<std::uint32_t> pid;
};

}  // namespace vornmcp

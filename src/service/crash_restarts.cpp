#include "service/crash_restarts.hpp"

#include <algorithm>

namespace vornmcp {

std::optional<std::chrono::seconds> restart_wait_after_end(CrashRestarts& history,
                                                           std::chrono::steady_clock::time_point now) {
  history.ends.push_back(now);
  const auto in_window =
      std::count_if(history.ends.begin(), history.ends.end(), [now](auto end) { return now - end < crash_window; });
  if (static_cast<std::size_t>(in_window) >= crashes_before_giving_up) {
    history.gave_up = true;
    return std::nullopt;
  }
  const std::size_t step = std::min(history.ends.size(), std::size(restart_waits)) - 1;
  return restart_waits[step];
}

}  // namespace vornmcp

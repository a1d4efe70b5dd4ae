#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vornmcp {

// When the service ends without being asked, the panel starts it again, each
// time waiting longer, until it has ended this often within a minute; then it
// stays stopped and says so.
inline constexpr std::size_t crashes_before_giving_up = 3;
inline constexpr std::chrono::seconds crash_window{60};
inline constexpr std::chrono::seconds restart_waits[] = {std::chrono::seconds(1), std::chrono::seconds(5),
                                                         std::chrono::seconds(25)};

// Shown after "已停止 · " once the panel has given up.
inline constexpr std::string_view gave_up_text = "1 分钟内崩溃 3 次";

// The unexpected ends since the user last started or stopped the service.
struct CrashRestarts {
  std::vector<std::chrono::steady_clock::time_point> ends;
  bool gave_up = false;
};

// Notes an unexpected end at `now` and answers how long to wait before starting
// the service again: 1 s, 5 s, then 25 s for every later end; nothing once
// crashes_before_giving_up ends fall within crash_window (then `gave_up` is set).
std::optional<std::chrono::seconds> restart_wait_after_end(CrashRestarts& history,
                                                           std::chrono::steady_clock::time_point now);

}  // namespace vornmcp

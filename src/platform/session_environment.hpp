#pragma once

// The environment the desktop session hands the programs it starts, as the user's service manager
// keeps it: a client started from a menu entry gets this, not what a login shell would set up.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornmcp {

// The output of `systemctl --user show-environment`, one NAME=value a line, each value as it is or
// quoted the way the manager quotes it ($'...' with C escapes, or "..." with backslashes). Nothing
// when any line is not of that shape, a name comes twice or a value is not UTF-8: a half-read
// environment would be a guess.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_manager_environment(std::string_view output);

// The PATH the user's service manager holds for the session, asked within `limit`; nothing when
// there is no manager, it does not answer in time, its answer does not parse or holds no PATH.
std::optional<std::string> session_manager_path(std::chrono::milliseconds limit);

}  // namespace vornmcp

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vornmcp {

// Reads one environment variable; tests hand in a table instead of changing the process's own.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's environment; unset and empty read alike, as nothing.
EnvironmentLookup process_environment();

}  // namespace vornmcp

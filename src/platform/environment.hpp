#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornmcp {

// Reads one environment variable; tests hand in a table instead of changing the process's own.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's environment; unset and empty read alike, as nothing.
EnvironmentLookup process_environment();

// Variables the panel sets for the libraries of its own process (to keep GL drivers unloaded) must
// not reach the programs it starts: a browser or the service started from the panel would
// otherwise inherit them.

// Sets `name` to `value` in this process unless it is already set; a value the user chose stays and
// is passed on. setenv is not thread-safe: call before any other thread starts.
void set_for_this_process_only(const std::string& name, const std::string& value);

// The names set by set_for_this_process_only.
std::span<const std::string> variables_for_this_process_only();

// This process's environment without those variables, null-terminated as posix_spawn takes it. The
// pointers stay valid while no variable is set.
std::vector<char*> environment_for_children();

}  // namespace vornmcp

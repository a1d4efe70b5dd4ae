#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornmcp {

// The process id in the trimmed text of serve.pid: an optional "+", decimal digits and nothing
// else, at most 4294967295. Defined with the pid file's reader (external_serve.cpp).
std::optional<std::uint32_t> parse_pid_text(std::string_view text);

}  // namespace vornmcp

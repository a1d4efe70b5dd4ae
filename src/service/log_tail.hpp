#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vornmcp {

inline constexpr std::size_t log_tail_lines = 200;

struct LogTailLimits {
  std::size_t lines = log_tail_lines;
  // Only the end of the file is read: a service that draws a progress bar with CRs writes one
  // line all day, and a tail of it must not cost the whole file nor freeze the page showing it.
  std::size_t max_bytes = 1024 * 1024;
  // Longer lines keep their end behind log_cut_marker.
  std::size_t max_line_bytes = 16 * 1024;
  // Read backwards in blocks of this size.
  std::size_t block = 16 * 1024;
};

// Put before a line whose beginning was left out ("beginning omitted").
inline constexpr std::string_view log_cut_marker = "[…前部已省略] ";

// `<home>/.vorn/logs/stdout.log`, written by the service.
std::filesystem::path service_log_path(const std::filesystem::path& home);

// The last `lines` lines of the file's last `max_bytes`, joined by "\n" with no final one: a line
// ends at LF, a CR right before that LF goes with it, a final LF opens no empty line. A line that
// began before those bytes, or is longer than `max_line_bytes`, keeps its end from a character's
// first byte on, behind log_cut_marker. Read backwards in blocks, so the cost follows the tail, not
// the file. Ill-formed UTF-8 becomes U+FFFD; a missing or unreadable file, or anything but a
// regular file, gives "".
std::string read_log_tail(const std::filesystem::path& path, const LogTailLimits& limits = {});

}  // namespace vornmcp

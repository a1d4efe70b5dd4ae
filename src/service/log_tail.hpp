#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vornmcp {

inline constexpr std::size_t kLogTailLines = 200;
inline constexpr std::size_t kLogReadBlock = 16 * 1024;

// `<home>/.vorn/logs/stdout.log`, written by the service.
std::filesystem::path service_log_path(const std::filesystem::path& home);

// The last `lines` lines of the file, joined by "\n" with no final one: a line ends at LF, a CR
// right before that LF goes with it, a final LF opens no empty line. Read backwards in blocks of
// `block` bytes, so the cost follows the tail, not the file. Ill-formed UTF-8 becomes U+FFFD; a
// missing or unreadable file, or anything but a regular file, gives "".
std::string read_log_tail(const std::filesystem::path& path, std::size_t lines = kLogTailLines,
                          std::size_t block = kLogReadBlock);

}  // namespace vornmcp

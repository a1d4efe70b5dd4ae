#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornmcp {

// The whole file as bytes, or the OS error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, retrying short and interrupted writes. OS error text on failure.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Creates `directory` and its missing parents; an existing directory is fine. OS error text on failure.
std::expected<void, std::string> create_directories(const std::filesystem::path& directory);

struct ReplaceOptions {
  // Mode the file gets whatever it had before; when unset an existing file keeps its mode and a
  // new one gets 0666 less the umask.
  std::optional<mode_t> mode;
};

// Writes `contents` to a temporary file beside the target, flushes it and renames it over the
// target, so readers see the old file or the new one and never a partial write. A symbolic link
// at `path` is kept: the file it points to is the one replaced. The folder must exist.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         std::string_view contents,
                                                         ReplaceOptions options = {});

}  // namespace vornmcp

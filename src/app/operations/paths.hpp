#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace vornmcp {

// Text operations on POSIX paths, as the page's script knows them from Node's path module. None
// of them touches the file system.

// Resolves "." and "..", folds repeated '/', drops a trailing '/'; "" gives ".".
std::string normalize_path(std::string_view path);
// The parts joined with '/' (an absolute part does not restart the path), then normalised.
std::string join_paths(std::span<const std::string> parts);
// An absolute path: the parts from the last absolute one on, else on `working_directory`; normalised.
std::string resolve_paths(std::span<const std::string> parts, const std::filesystem::path& working_directory);
std::string path_dirname(std::string_view path);
// The last part; `suffix` is cut from it when it ends with it and is not all of it.
std::string path_basename(std::string_view path, std::optional<std::string_view> suffix = std::nullopt);
// From the last '.' of the last part on; "" when there is none or the part only starts with dots.
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

// What the well-known folders are derived from.
struct DirectorySources {
  std::filesystem::path home;
  std::filesystem::path executable_dir;
  // The application's identifier, the name of its own folders.
  std::string identifier;
  EnvironmentLookup environment;
};

// A well-known folder by name ("home", "config", "data", "localData", "cache", "runtime", "temp",
// "executable", "font", "resource", "appConfig", "appData", "appLocalData", "appCache", "appLog",
// "desktop", "document", "download", "audio", "picture", "public", "template", "video"), by the
// XDG base directory and user directory rules.
std::expected<std::filesystem::path, std::string> well_known_directory(std::string_view name,
                                                                       const DirectorySources& sources);

}  // namespace vornmcp

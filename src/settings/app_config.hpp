#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornmcp {

// The settings record kept in `~/.vorn/config.json`, shared with the command-line tool.
struct AppConfig {
  // Present (an empty text included) means logged in. A secret: never logged or shown whole.
  std::optional<std::string> app_key;
  // Never set by the panel; carried through every save unchanged.
  std::optional<std::string> registry_url;

  bool operator==(const AppConfig&) const = default;
};

// The largest settings file read. The real one is a few lines; anything this big is not it.
inline constexpr std::size_t config_max_bytes = 1024 * 1024;

// `<home>/.vorn/config.json`; relative to the working directory when `home` is empty.
std::filesystem::path config_path(const std::filesystem::path& home);

// The record in a settings file's text, or nothing when the text is not exactly an object whose
// `appKey` and `registryUrl` are strings or null, each at most once. Values under other keys are
// skipped, numbers of any size included.
std::optional<AppConfig> parse_config_text(std::string_view text);

// The record in the file, or the empty record when the file is missing, unreadable, damaged, not
// a regular file or larger than config_max_bytes. Never waits: a FIFO at the path is refused.
AppConfig load_config(const std::filesystem::path& home);

// The record as the file's text: both keys, `appKey` first, two-space indent, no final newline.
std::string render_config(const AppConfig& config);

// Writes the file (and the data folder when missing) by atomic replacement, mode 0600.
// The OS error text on failure; the old file is then left whole.
std::expected<void, std::string> save_config(const std::filesystem::path& home, const AppConfig& config);

// The two commands of the account view. Both refuse, with the path and the reason, to replace
// something at the path that is not a regular file or is larger than config_max_bytes.
std::expected<void, std::string> save_login(const std::filesystem::path& home, const std::string& key);
std::expected<void, std::string> logout(const std::filesystem::path& home);

}  // namespace vornmcp

#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace vornmcp {

// Where an editor keeps its files differs between systems; the product passes the one it was built for.
enum class Platform { mac, linux };

#ifdef __APPLE__
inline constexpr Platform compiled_platform = Platform::mac;
#else
inline constexpr Platform compiled_platform = Platform::linux;
#endif

// The editor's configuration file under `home`, or nothing when there is no home directory.
using ConfigPathFunction = std::optional<std::filesystem::path> (*)(const std::filesystem::path& home,
                                                                     Platform platform);

std::optional<std::filesystem::path> cursor_config(const std::filesystem::path& home, Platform platform);
std::optional<std::filesystem::path> claude_config(const std::filesystem::path& home, Platform platform);
std::optional<std::filesystem::path> vscode_config(const std::filesystem::path& home, Platform platform);
std::optional<std::filesystem::path> windsurf_config(const std::filesystem::path& home, Platform platform);

struct EditorEntry {
  std::string_view id;
  std::string_view name;
  ConfigPathFunction config_path;
};

// The four editors, in the order the page lists them.
std::span<const EditorEntry> editor_catalogue();

// The entry whose id is exactly `id` (same bytes, case counts), or null.
const EditorEntry* find_editor(std::string_view id);

}  // namespace vornmcp

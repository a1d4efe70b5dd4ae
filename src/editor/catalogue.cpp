#include "editor/catalogue.hpp"

#include <algorithm>
#include <array>

namespace vornmcp {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> under_home(const fs::path& home, const fs::path& relative) {
  if (home.empty()) return std::nullopt;
  return home / relative;
}

constexpr std::array<EditorEntry, 4> catalogue{{
    {"cursor", "Cursor", cursor_config},
    {"claude", "Claude Desktop", claude_config},
    {"vscode", "VS Code", vscode_config},
    {"windsurf", "Windsurf", windsurf_config},
}};

}  // namespace

std::optional<fs::path> cursor_config(const fs::path& home, Platform) {
  return under_home(home, fs::path(".cursor") / "mcp.json");
}

std::optional<fs::path> claude_config(const fs::path& home, Platform) {
  return under_home(home, fs::path(".claude") / "claude_desktop_config.json");
}

std::optional<fs::path> vscode_config(const fs::path& home, Platform platform) {
  const fs::path folder = platform == Platform::mac ? fs::path("Library/Application Support/Code/User")
                                                    : fs::path(".config/Code/User");
  return under_home(home, folder / "settings.json");
}

std::optional<fs::path> windsurf_config(const fs::path& home, Platform) {
  return under_home(home, fs::path(".windsurf") / "mcp.json");
}

std::span<const EditorEntry> editor_catalogue() { return catalogue; }

const EditorEntry* find_editor(std::string_view id) {
  auto entry = std::ranges::find(catalogue, id, &EditorEntry::id);
  return entry == catalogue.end() ? nullptr : &*entry;
}

}  // namespace vornmcp

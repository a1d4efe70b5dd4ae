#include "editor/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornmcp {
namespace {

struct PlatformPaths {
  Platform platform;
  std::vector<std::string> paths;
};

TEST(EditorCatalogue, ListsTheFourEditorsInOrderWithTheirPathsUnderHome) {
  const std::vector<PlatformPaths> cases = {
      {Platform::mac,
       {"/Users/u/.cursor/mcp.json", "/Users/u/.claude/claude_desktop_config.json",
        "/Users/u/Library/Application Support/Code/User/settings.json", "/Users/u/.windsurf/mcp.json"}},
      {Platform::linux,
       {"/Users/u/.cursor/mcp.json", "/Users/u/.claude/claude_desktop_config.json",
        "/Users/u/.config/Code/User/settings.json", "/Users/u/.windsurf/mcp.json"}},
  };
  const std::vector<std::pair<std::string, std::string>> editors = {
      {"cursor", "Cursor"}, {"claude", "Claude Desktop"}, {"vscode", "VS Code"}, {"windsurf", "Windsurf"}};
  const std::vector<ConfigPathFunction> functions = {cursor_config, claude_config, vscode_config, windsurf_config};

  for (const PlatformPaths& expected : cases) {
    SCOPED_TRACE(expected.platform == Platform::mac ? "mac" : "linux");
    ASSERT_EQ(editor_catalogue().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      const EditorEntry& entry = editor_catalogue()[i];
      EXPECT_EQ(entry.id, editors[i].first);
      EXPECT_EQ(entry.name, editors[i].second);
      EXPECT_EQ(entry.config_path, functions[i]);
      EXPECT_EQ(entry.config_path("/Users/u", expected.platform), std::filesystem::path(expected.paths[i]));
    }
  }
}

TEST(EditorCatalogue, NoHomeGivesNoPath) {
  for (Platform platform : {Platform::mac, Platform::linux}) {
    for (const EditorEntry& entry : editor_catalogue()) {
      EXPECT_EQ(entry.config_path({}, platform), std::nullopt) << entry.id;
    }
  }
}

TEST(EditorCatalogue, FindsIdsOnlyByTheirExactBytes) {
  for (std::string_view id : {"cursor", "claude", "vscode", "windsurf"}) {
    const EditorEntry* entry = find_editor(id);
    ASSERT_NE(entry, nullptr) << id;
    EXPECT_EQ(entry->id, id);
  }
  for (std::string_view id : {"Cursor", "", "cursor ", " cursor", "VSCODE", "vs code", "curso"}) {
    EXPECT_EQ(find_editor(id), nullptr) << '"' << id << '"';
  }
  EXPECT_EQ(find_editor(std::string_view("cursor\0", 7)), nullptr);
}

}  // namespace
}  // namespace vornmcp

#include "editor/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornmcp {
namespace {

struct PathCase {
  const char* id;
  const char* name;
  const char* linux_path;
  const char* mac_path;
};

// Without environment variables, under the home /u.
const std::vector<PathCase> default_paths = {
    {"cursor", "Cursor", "/u/.cursor/mcp.json", "/u/.cursor/mcp.json"},
    {"claude", "Claude Desktop", "/u/.config/Claude/claude_desktop_config.json",
     "/u/Library/Application Support/Claude/claude_desktop_config.json"},
    {"vscode", "VS Code", "/u/.config/Code/User/mcp.json", "/u/Library/Application Support/Code/User/mcp.json"},
    {"windsurf", "Windsurf", "/u/.codeium/windsurf/mcp_config.json", "/u/.codeium/windsurf/mcp_config.json"},
    {"claude-code", "Claude Code", "/u/.claude.json", "/u/.claude.json"},
    {"codex", "Codex CLI", "/u/.codex/config.toml", "/u/.codex/config.toml"},
    {"gemini", "Gemini CLI", "/u/.gemini/settings.json", "/u/.gemini/settings.json"},
    {"qwen", "Qwen Code", "/u/.qwen/settings.json", "/u/.qwen/settings.json"},
    {"copilot", "GitHub Copilot CLI", "/u/.copilot/mcp-config.json", "/u/.copilot/mcp-config.json"},
    {"opencode", "opencode", "/u/.config/opencode/opencode.json", "/u/.config/opencode/opencode.json"},
    {"zed", "Zed", "/u/.config/zed/settings.json", "/u/.config/zed/settings.json"},
    {"kiro", "Kiro", "/u/.kiro/settings/mcp.json", "/u/.kiro/settings/mcp.json"},
    {"lmstudio", "LM Studio", "/u/.lmstudio/mcp.json", "/u/.lmstudio/mcp.json"},
    {"cline", "Cline", "/u/.config/Code/User/globalStorage/saoudrizwan.claude-dev/settings/cline_mcp_settings.json",
     "/u/Library/Application Support/Code/User/globalStorage/saoudrizwan.claude-dev/settings/cline_mcp_settings.json"},
    {"continue", "Continue", "/u/.continue/config.yaml", "/u/.continue/config.yaml"},
    {"goose", "Goose", "/u/.config/goose/config.yaml", "/u/.config/goose/config.yaml"},
};

TEST(ClientCatalogue, ListsTheClientsInOrderWithTheirPathsOnBothSystems) {
  ASSERT_EQ(client_catalogue().size(), default_paths.size());
  const ClientHomes homes{"/u", std::nullopt, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < default_paths.size(); ++i) {
    const ClientEntry& entry = client_catalogue()[i];
    SCOPED_TRACE(default_paths[i].id);
    EXPECT_EQ(entry.id, default_paths[i].id);
    EXPECT_EQ(entry.name, default_paths[i].name);
    EXPECT_EQ(entry.locate(homes, Platform::linux)->config_file, std::filesystem::path(default_paths[i].linux_path));
    EXPECT_EQ(entry.locate(homes, Platform::mac)->config_file, std::filesystem::path(default_paths[i].mac_path));
  }
}

TEST(ClientCatalogue, FollowsTheEnvironmentVariablesEachClientHonours) {
  const ClientHomes homes{"/u", "/x", "/codex-home", "/copilot-home"};
  const std::vector<std::pair<std::string, std::string>> linux_paths = {
      {"claude", "/x/Claude/claude_desktop_config.json"},
      {"vscode", "/x/Code/User/mcp.json"},
      {"codex", "/codex-home/config.toml"},
      {"copilot", "/copilot-home/mcp-config.json"},
      {"opencode", "/x/opencode/opencode.json"},
      {"zed", "/x/zed/settings.json"},
      {"cline", "/x/Code/User/globalStorage/saoudrizwan.claude-dev/settings/cline_mcp_settings.json"},
      {"goose", "/x/goose/config.yaml"},
      // Not affected by any of them.
      {"cursor", "/u/.cursor/mcp.json"},
      {"claude-code", "/u/.claude.json"},
  };
  for (const auto& [id, path] : linux_paths) {
    EXPECT_EQ(find_client(id)->locate(homes, Platform::linux)->config_file, std::filesystem::path(path)) << id;
  }
  // On macOS the Application Support folders and Zed's ~/.config do not move with XDG_CONFIG_HOME.
  EXPECT_EQ(find_client("claude")->locate(homes, Platform::mac)->config_file,
            std::filesystem::path("/u/Library/Application Support/Claude/claude_desktop_config.json"));
  EXPECT_EQ(find_client("zed")->locate(homes, Platform::mac)->config_file, std::filesystem::path("/u/.config/zed/settings.json"));
}

TEST(ClientCatalogue, NoHomeGivesNoPath) {
  for (Platform platform : {Platform::mac, Platform::linux}) {
    for (const ClientEntry& entry : client_catalogue()) {
      EXPECT_EQ(entry.locate(ClientHomes{}, platform), std::nullopt) << entry.id;
    }
  }
}

TEST(ClientCatalogue, FindsIdsOnlyByTheirExactBytes) {
  for (const PathCase& known : default_paths) {
    const ClientEntry* entry = find_client(known.id);
    ASSERT_NE(entry, nullptr) << known.id;
    EXPECT_EQ(entry->id, known.id);
  }
  for (std::string_view id : {"Cursor", "", "cursor ", " cursor", "VSCODE", "vs code", "curso", "claude_code"}) {
    EXPECT_EQ(find_client(id), nullptr) << '"' << id << '"';
  }
  EXPECT_EQ(find_client(std::string_view("cursor\0", 7)), nullptr);
}

TEST(ClientCatalogue, ARelativeXdgConfigHomeIsIgnored) {
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  ::setenv("CODEX_HOME", "", 1);
  ::setenv("COPILOT_HOME", "/c", 1);
  const ClientHomes homes = client_homes_from_environment("/u");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("CODEX_HOME");
  ::unsetenv("COPILOT_HOME");
  EXPECT_EQ(homes.xdg_config_home, std::nullopt);
  EXPECT_EQ(homes.codex_home, std::nullopt);
  EXPECT_EQ(homes.copilot_home, std::filesystem::path("/c"));
}

}  // namespace
}  // namespace vornmcp

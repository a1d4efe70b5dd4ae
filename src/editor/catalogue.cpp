#include "editor/catalogue.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vornmcp {
namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
// Settings files are kilobytes; anything past this is not one.
constexpr std::size_t editor_file_cap = 8 * MiB;
// ~/.claude.json keeps every project's history and commonly reaches tens of megabytes.
constexpr std::size_t claude_code_file_cap = 64 * MiB;

fs::path xdg_config(const ClientHomes& homes) {
  return homes.xdg_config_home ? *homes.xdg_config_home : homes.home / ".config";
}

fs::path application_support(const ClientHomes& homes) { return homes.home / "Library/Application Support"; }

// A folder of the client's own that holds its file.
std::optional<ClientLocation> in_folder(const ClientHomes& homes, const fs::path& folder, const fs::path& file) {
  if (homes.home.empty()) return std::nullopt;
  return ClientLocation{folder / file, folder};
}

ordered_json command_and_args() { return {{"command", "vornmcp"}, {"args", {"mcp"}}}; }

ordered_json typed_stdio_entry() { return {{"type", "stdio"}, {"command", "vornmcp"}, {"args", {"mcp"}}}; }

ordered_json claude_code_entry() {
  return {{"type", "stdio"}, {"command", "vornmcp"}, {"args", {"mcp"}}, {"env", ordered_json::object()}};
}

ordered_json copilot_entry() {
  return {{"type", "local"}, {"command", "vornmcp"}, {"args", {"mcp"}}, {"tools", {"*"}}};
}

ordered_json opencode_entry() { return {{"type", "local"}, {"command", {"vornmcp", "mcp"}}, {"enabled", true}}; }

ordered_json zed_entry() { return {{"command", "vornmcp"}, {"args", {"mcp"}}, {"env", ordered_json::object()}}; }

ordered_json cline_entry() { return {{"command", "vornmcp"}, {"args", {"mcp"}}, {"disabled", false}}; }

ordered_json continue_entry() { return {{"name", "vorn"}, {"command", "vornmcp"}, {"args", {"mcp"}}}; }

ordered_json goose_entry() {
  return {{"name", "vorn"}, {"type", "stdio"}, {"cmd", "vornmcp"}, {"args", {"mcp"}}, {"enabled", true}};
}

std::optional<ClientLocation> cursor(const ClientHomes& homes, Platform) {
  return in_folder(homes, homes.home / ".cursor", "mcp.json");
}

std::optional<ClientLocation> claude_desktop(const ClientHomes& homes, Platform platform) {
  const fs::path base = platform == Platform::mac ? application_support(homes) : xdg_config(homes);
  return in_folder(homes, base / "Claude", "claude_desktop_config.json");
}

fs::path vscode_folder(const ClientHomes& homes, Platform platform) {
  return (platform == Platform::mac ? application_support(homes) : xdg_config(homes)) / "Code";
}

std::optional<ClientLocation> vscode(const ClientHomes& homes, Platform platform) {
  if (homes.home.empty()) return std::nullopt;
  const fs::path folder = vscode_folder(homes, platform);
  return ClientLocation{folder / "User/mcp.json", folder};
}

std::optional<ClientLocation> windsurf(const ClientHomes& homes, Platform) {
  return in_folder(homes, homes.home / ".codeium/windsurf", "mcp_config.json");
}

std::optional<ClientLocation> claude_code(const ClientHomes& homes, Platform) {
  if (homes.home.empty()) return std::nullopt;
  return ClientLocation{homes.home / ".claude.json", homes.home / ".claude", homes.home / ".claude.json"};
}

std::optional<ClientLocation> codex(const ClientHomes& homes, Platform) {
  return in_folder(homes, homes.codex_home ? *homes.codex_home : homes.home / ".codex", "config.toml");
}

std::optional<ClientLocation> gemini(const ClientHomes& homes, Platform) {
  return in_folder(homes, homes.home / ".gemini", "settings.json");
}

std::optional<ClientLocation> qwen(const ClientHomes& homes, Platform) {
  return in_folder(homes, homes.home / ".qwen", "settings.json");
}

std::optional<ClientLocation> copilot(const ClientHomes& homes, Platform) {
  return in_folder(homes, homes.copilot_home ? *homes.copilot_home : homes.home / ".copilot", "mcp-config.json");
}

bool is_there(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// opencode reads its global config from the XDG folder on every system, as .json or .jsonc.
std::optional<ClientLocation> opencode(const ClientHomes& homes, Platform) {
  if (homes.home.empty()) return std::nullopt;
  const fs::path folder = xdg_config(homes) / "opencode";
  const fs::path json = folder / "opencode.json";
  const fs::path jsonc = folder / "opencode.jsonc";
  return ClientLocation{!is_there(json) && is_there(jsonc) ? jsonc : json, folder};
}

// Zed follows XDG on Linux and keeps ~/.config/zed on macOS.
std::optional<ClientLocation> zed(const ClientHomes& homes, Platform platform) {
  const fs::path base = platform == Platform::mac ? homes.home / ".config" : xdg_config(homes);
  return in_folder(homes, base / "zed", "settings.json");
}

std::optional<ClientLocation> kiro(const ClientHomes& homes, Platform) {
  if (homes.home.empty()) return std::nullopt;
  return ClientLocation{homes.home / ".kiro/settings/mcp.json", homes.home / ".kiro"};
}

std::optional<ClientLocation> lmstudio(const ClientHomes& homes, Platform) {
  return in_folder(homes, homes.home / ".lmstudio", "mcp.json");
}

// Cline keeps its settings in the extension's storage inside VS Code's user folder.
std::optional<ClientLocation> cline(const ClientHomes& homes, Platform platform) {
  if (homes.home.empty()) return std::nullopt;
  const fs::path folder = vscode_folder(homes, platform) / "User/globalStorage/saoudrizwan.claude-dev";
  return ClientLocation{folder / "settings/cline_mcp_settings.json", folder};
}

std::optional<ClientLocation> continue_dev(const ClientHomes& homes, Platform) {
  return in_folder(homes, homes.home / ".continue", "config.yaml");
}

std::optional<ClientLocation> goose(const ClientHomes& homes, Platform) {
  return in_folder(homes, xdg_config(homes) / "goose", "config.yaml");
}

using enum ConfigFormat;
using enum Placement;

constexpr std::array<ClientEntry, 16> catalogue{{
    {"cursor", "Cursor", json, false, "mcpServers", named_member, editor_file_cap, cursor, command_and_args, true},
    {"claude", "Claude Desktop", json, false, "mcpServers", named_member, editor_file_cap, claude_desktop,
     command_and_args, true},
    {"vscode", "VS Code", jsonc, false, "servers", named_member, editor_file_cap, vscode, typed_stdio_entry, false},
    {"windsurf", "Windsurf", json, false, "mcpServers", named_member, editor_file_cap, windsurf, command_and_args,
     true},
    {"claude-code", "Claude Code", json, false, "mcpServers", named_member, claude_code_file_cap, claude_code,
     claude_code_entry, true},
    {"codex", "Codex CLI", toml, false, "mcp_servers", named_member, editor_file_cap, codex, command_and_args, true},
    {"gemini", "Gemini CLI", jsonc, false, "mcpServers", named_member, editor_file_cap, gemini, command_and_args,
     true},
    {"qwen", "Qwen Code", jsonc, false, "mcpServers", named_member, editor_file_cap, qwen, command_and_args, true},
    {"copilot", "GitHub Copilot CLI", json, true, "mcpServers", named_member, editor_file_cap, copilot,
     copilot_entry, true},
    {"opencode", "opencode", jsonc, false, "mcp", named_member, editor_file_cap, opencode, opencode_entry, true},
    {"zed", "Zed", jsonc, false, "context_servers", named_member, editor_file_cap, zed, zed_entry, false},
    {"kiro", "Kiro", json, false, "mcpServers", named_member, editor_file_cap, kiro, command_and_args, false},
    {"lmstudio", "LM Studio", json, false, "mcpServers", named_member, editor_file_cap, lmstudio, command_and_args,
     true},
    {"cline", "Cline", json, false, "mcpServers", named_member, editor_file_cap, cline, cline_entry, false},
    {"continue", "Continue", yaml, false, "mcpServers", named_list_item, editor_file_cap, continue_dev,
     continue_entry, true},
    {"goose", "Goose", yaml, false, "extensions", named_member, editor_file_cap, goose, goose_entry, true},
}};

std::optional<fs::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

}  // namespace

ClientHomes client_homes_from_environment(fs::path home) {
  ClientHomes homes{std::move(home), variable("XDG_CONFIG_HOME"), variable("CODEX_HOME"), variable("COPILOT_HOME")};
  if (homes.xdg_config_home && homes.xdg_config_home->is_relative()) homes.xdg_config_home.reset();
  return homes;
}

std::string_view format_name(ConfigFormat format) {
  switch (format) {
    case ConfigFormat::json: return "json";
    case ConfigFormat::jsonc: return "jsonc";
    case ConfigFormat::toml: return "toml";
    case ConfigFormat::yaml: return "yaml";
  }
  return "json";
}

std::span<const ClientEntry> client_catalogue() { return catalogue; }

const ClientEntry* find_client(std::string_view id) {
  auto entry = std::ranges::find(catalogue, id, &ClientEntry::id);
  return entry == catalogue.end() ? nullptr : &*entry;
}

}  // namespace vornmcp

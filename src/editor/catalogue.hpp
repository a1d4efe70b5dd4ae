#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornmcp {

// Where a client keeps its files differs between systems; the product passes the one it was built for.
enum class Platform { mac, linux };

#ifdef __APPLE__
inline constexpr Platform compiled_platform = Platform::mac;
#else
inline constexpr Platform compiled_platform = Platform::linux;
#endif

// The folders the clients derive their own from: the home and the environment variables some
// of them honour. Filled once at the edge, so tests pass their own.
struct ClientHomes {
  std::filesystem::path home;
  std::optional<std::filesystem::path> xdg_config_home;
  std::optional<std::filesystem::path> codex_home;
  std::optional<std::filesystem::path> copilot_home;
};

// The values of the process environment (unset and empty variables, and a relative
// XDG_CONFIG_HOME, which the XDG rules say to ignore, read as absent).
ClientHomes client_homes_from_environment(std::filesystem::path home);

enum class ConfigFormat { json, jsonc, toml, yaml };
std::string_view format_name(ConfigFormat format);

// How our server sits in the client's file.
enum class Placement {
  // A member (JSON), table (TOML) or key (YAML) named "vorn" inside the top-level `container`.
  named_member,
  // An item of the top-level list `container` whose "name" is "vorn" (YAML).
  named_list_item,
};

struct ClientLocation {
  std::filesystem::path config_file;
  // The client counts as installed when its own folder exists, or the file it keeps beside it.
  std::filesystem::path installed_folder;
  std::optional<std::filesystem::path> installed_file;
};

struct ClientEntry {
  std::string_view id;
  std::string_view name;
  ConfigFormat format;
  // JSON readers that refuse comments and trailing commas.
  bool strict_json;
  std::string_view container;
  Placement placement;
  // The most the panel reads of this client's file; beyond it the file is refused as too large.
  std::size_t max_bytes;
  // The configuration file and the installed markers, or nothing without a home directory.
  std::optional<ClientLocation> (*locate)(const ClientHomes& homes, Platform platform);
  // What the client is told to start, in the order its keys are written where order is kept.
  nlohmann::ordered_json (*server_entry)();
  // The client reads its MCP servers only when it (or a session of it) starts, so a change shows
  // after a restart; the others watch the file. Sources per client: notes/clients.md.
  bool reads_servers_at_start;
};

// The name our server goes by in every client.
inline constexpr std::string_view server_name = "vorn";

// The clients, in the order the page lists them: the four original ones first.
std::span<const ClientEntry> client_catalogue();

// The entry whose id is exactly `id` (same bytes, case counts), or null.
const ClientEntry* find_client(std::string_view id);

}  // namespace vornmcp

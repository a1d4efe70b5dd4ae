#pragma once

// The clients the panel writes into, as rows of data (clients.json, embedded at build time): what
// each is called, where it looks for its file on each system, how it reads it and what we write.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/formats/client_format.hpp"

namespace vornmcp {

// Where a client keeps its files differs between systems; the product passes the one it was built for.
enum class Platform { mac, linux };

#ifdef __APPLE__
inline constexpr Platform compiled_platform = Platform::mac;
#else
inline constexpr Platform compiled_platform = Platform::linux;
#endif

// The folders the clients derive their own from: the home and the environment variables the
// rows name (XDG_CONFIG_HOME, CODEX_HOME, ...). Filled once at the edge, so tests pass their own.
struct ClientHomes {
  std::filesystem::path home;
  // Only set, non-empty variables; a relative XDG_* one, which the XDG rules say to ignore, is left out.
  std::map<std::string, std::filesystem::path, std::less<>> variables;
};

// The values of the process environment for every variable a row names.
ClientHomes client_homes_from_environment(std::filesystem::path home);

// The JSON the client itself accepts. More dialects (comments without trailing commas) fit here.
// Which JSON a client's own reader takes: plain JSON; comments but no trailing commas; both.
enum class JsonDialect { strict, comments, comments_and_trailing_commas };

// How our server sits in the client's file.
enum class Placement {
  // A member (JSON), table (TOML) or key (YAML) named "vorn" inside the top-level `container`.
  named_member,
  // An item of the top-level list `container` whose "name" is "vorn" (YAML).
  named_list_item,
};

// The group the page shows the client in.
enum class ClientGroup { editor, cli, desktop };
std::string_view group_name(ClientGroup group);

// A folder or file whose presence shows the client is installed.
struct InstalledEvidence {
  enum class Kind { folder, file } kind;
  std::filesystem::path path;
};

struct ClientLocation {
  std::filesystem::path config_file;
  // The client counts as installed when any of these is there.
  std::vector<InstalledEvidence> installed;
};

// Paths as the rows write them: "~/..." under the home, "${NAME}/..." under a variable (the
// candidate is skipped when it is unset) and "${NAME:-~/...}/..." with a fallback.
struct ClientPlaces {
  // Candidates in the order the client tries them: the first that exists is the file, else the first.
  std::vector<std::string> files;
  // Each {"folder": path} or {"file": path}.
  std::vector<std::pair<InstalledEvidence::Kind, std::string>> installed;
};

struct ClientEntry {
  std::string id;
  // The id of the row it was read from: its own, or that of the row whose variant it is.
  std::string family;
  std::string name;
  ClientGroup group = ClientGroup::editor;
  // Null for a client that keeps its servers in a store of its own and adds one from a link.
  const ClientFormat* format = nullptr;
  JsonDialect dialect = JsonDialect::comments_and_trailing_commas;
  // The top-level key that holds the servers.
  std::string container;
  Placement placement = Placement::named_member;
  // What the client is told to start, in the order its keys are written where order is kept.
  nlohmann::ordered_json entry;
  // The client reads its MCP servers only when it (or a session of it) starts, so a change shows
  // after a restart; the others watch the file.
  bool reads_servers_at_start = true;
  // The most the panel reads of this client's file; beyond it the file is refused as too large.
  std::size_t max_bytes = 0;
  // Places per system; a system without its own uses `any_system`.
  std::optional<ClientPlaces> linux_places;
  std::optional<ClientPlaces> mac_places;
  std::optional<ClientPlaces> any_system;
  // Systems the row names with null: the client has no build there (a Flatpak install on macOS).
  std::vector<Platform> not_on;
  // The file of a project's own servers, relative to the project folder, and what the client asks
  // of its user before it starts a server from there.
  std::optional<std::string> project_file;
  std::optional<std::string> project_note;
  // For a client without a file: the link that asks it to add our server, with "{servers}" where
  // the base64 of {"<container>": {"vorn": <entry>}} goes ("cherrystudio://mcp/install?servers={servers}").
  std::optional<std::string> install_link;
  // Where the project file and note come from, and the day they were checked there.
  std::optional<std::string> project_source;
  std::optional<std::string> project_checked;
  // Where the row's facts come from, and the day they were last checked there (YYYY-MM-DD).
  std::string source;
  std::optional<std::string> checked;

  // The configuration file and the installed markers, or nothing without a home directory.
  std::optional<ClientLocation> locate(const ClientHomes& homes, Platform platform) const;
  const nlohmann::ordered_json& server_entry() const { return entry; }
};

// The name our server goes by in every client.
inline constexpr std::string_view server_name = "vorn";

// A row with "variants" stands for one row per variant (VS Code, its Insiders build, VSCodium, a
// Flatpak install, ...): the row's id followed by the variant's "id", its name with "{variant}"
// replaced by the variant's name, and "{folder}" in its paths by the variant's folder on each
// system ("linux", "mac" or "any"; a system the variant lacks gets null). Instead of a list,
// "variants" may name an earlier row whose variants it shares.
// The rows of a catalogue file, checked (known format, known fields, unique ids, paths that
// resolve, an entry the format can write), or what is wrong with the first bad one.
std::expected<std::vector<ClientEntry>, std::string> read_client_rows(std::string_view text);

// The embedded catalogue's text.
std::string_view embedded_client_rows();

// The clients, in the order the page lists them: the four original ones first.
std::span<const ClientEntry> client_catalogue();

// The entry whose id is exactly `id` (same bytes, case counts), or null.
const ClientEntry* find_client(std::string_view id);

}  // namespace vornmcp

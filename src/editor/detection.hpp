#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/catalogue.hpp"

namespace vornmcp {

// `by_link`: an installed client without a file, which adds our server from its install link; the
// panel cannot read back whether it did.
enum class ClientState { not_installed, not_configured, configured, outdated, unreadable, by_link };
std::string_view state_name(ClientState state);

struct ClientRecord {
  std::string id;
  std::string name;
  bool installed = false;
  // The file parses and holds our server exactly as we write it.
  bool configured = false;
  // Text for the page (not UTF-8 bytes shown as U+FFFD); none without a home directory.
  std::optional<std::string> config_path;
  ClientState state = ClientState::not_installed;
  // The format's name as the page shows it: "json", "jsonc", "toml", "yaml", or "link".
  std::string_view format = "json";
  ClientGroup group = ClientGroup::editor;
  // A change to the file shows only after the client is restarted.
  bool restart_needed = false;
};

// One record per catalogue entry, in catalogue order. Each client's file is read once, at a cost
// in proportion to its size; problems while probing become the record's state, it never fails.
std::vector<ClientRecord> detect_editors(const ClientHomes& homes, Platform platform);

}  // namespace vornmcp

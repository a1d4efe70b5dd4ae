#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "editor/catalogue.hpp"

namespace vornmcp {

// What the editors are told to start: the tool by its bare name, serving MCP.
nlohmann::json vorn_server_entry();

// Writes the server entry under "mcpServers" / "vorn" into the configuration file of the editor
// `editor_id`, keeping everything else in it, and answers "✅ <name> 配置已写入 <path>".
// A file that is not a JSON (or JSONC) object, or whose "mcpServers" is neither an object nor
// null, is left as it is and named in the error text.
std::expected<std::string, std::string> configure_editor(const std::filesystem::path& home, Platform platform,
                                                         std::string_view editor_id);

}  // namespace vornmcp

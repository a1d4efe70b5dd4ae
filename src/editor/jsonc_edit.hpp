#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "editor/jsonc.hpp"

namespace vornmcp {

// `text` with "mcpServers" / `name` set to `server`, changing only those bytes: the member's value
// is replaced, or the member (or a whole "mcpServers" member) is inserted before the closing
// brace, in the file's own indentation and line endings. Every comment and every other byte
// stays. The caller has checked that the root is an object and that the last "mcpServers"
// member, if any, holds an object or null.
std::string set_mcp_server_in_jsonc(std::string_view text, const JsoncDocument& document, std::string_view name,
                                    const nlohmann::json& server);

}  // namespace vornmcp

#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "editor/catalogue.hpp"

namespace vornmcp {

// Writes our server into the configuration file of the client `client_id`, keeping every other
// byte of it, and answers "✅ <name> 配置已写入 <path>". A file the client could not read, or
// one that cannot take the entry without changing something else, stays as it is and the error
// names it.
std::expected<std::string, std::string> configure_editor(const ClientHomes& homes, Platform platform,
                                                         std::string_view client_id);

}  // namespace vornmcp

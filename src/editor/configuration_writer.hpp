#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "editor/catalogue.hpp"

namespace vornmcp {

// Writes our server into the configuration file of the client `client_id`, keeping every other
// byte of it, and answers "✅ <name> 配置已写入 <path>". A file the client could not read, or
// one that cannot take the entry without changing something else, stays as it is and the error
// names it. The file as it was is kept as a backup first.
std::expected<std::string, std::string> configure_editor(const ClientHomes& homes, Platform platform,
                                                         std::string_view client_id);

// Takes our server out of the client's file, keeping every other byte (a container it leaves
// empty stays, empty), and answers "已从 <name> 移除 vorn". A file without our server is left
// alone and answers that there was nothing to remove. The file as it was is kept as a backup first.
std::expected<std::string, std::string> unconfigure_editor(const ClientHomes& homes, Platform platform,
                                                           std::string_view client_id);

}  // namespace vornmcp

#pragma once

// The link that asks a client without a file (its servers live in a store of its own) to add our
// server: the row's install_link with the base64 of {"<container>": {"vorn": <entry>}} put in.

#include <expected>
#include <string>
#include <string_view>

#include "editor/catalogue.hpp"

namespace vornmcp {

// Standard base64 with its padding, each character the query of a link may carry as it is except
// '+', '/' and '=', which are written %2B, %2F and %3D.
std::string base64_for_link(std::string_view bytes);

// The link for the client `client_id`, or an error for an unknown id or a client that has a file.
std::expected<std::string, std::string> client_install_link(std::string_view client_id);

}  // namespace vornmcp

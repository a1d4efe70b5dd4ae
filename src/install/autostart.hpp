#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "install/cli_discovery.hpp"
#include "install/probe_limits.hpp"

namespace vornmcp {

// Asks the tool found by `search` to set up its own service to start at login
// ("vornmcp serve --install") and turns its outcome into the page's text.
std::expected<std::string, std::string> setup_autostart(const CliSearch& search,
                                                        std::chrono::milliseconds limit = serve_install_limit);

}  // namespace vornmcp

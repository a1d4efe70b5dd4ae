#pragma once

#include <chrono>

#include "app/command.hpp"
#include "install/cli_discovery.hpp"
#include "install/probe_limits.hpp"

namespace vornmcp {

// Asks the tool found by `search` to set up its own service to start at login
// ("vornmcp serve --install") and turns its outcome into the page's text.
CommandResult setup_autostart(const CliSearch& search, std::chrono::milliseconds limit = kServeInstallLimit);

}  // namespace vornmcp

#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/shell.hpp"

namespace vornmcp {

// Makes the GTK shell. The first panel of the session connects to the display and quits on SIGTERM
// and SIGINT; a later one only hands over to the first when run (see PanelInstance) and ends
// with status 0. Reads no command-line arguments.
std::expected<std::unique_ptr<Shell>, std::string> make_gtk_shell();

}  // namespace vornmcp

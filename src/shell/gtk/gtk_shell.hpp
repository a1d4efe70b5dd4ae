#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/shell.hpp"

namespace vornmcp {

// Connects to the display and makes the GTK shell. Reads no command-line arguments.
std::expected<std::unique_ptr<Shell>, std::string> make_gtk_shell();

}  // namespace vornmcp

#pragma once

#include <span>
#include <string_view>

#include "app/shell.hpp"

namespace vornmcp {

// The tray menu in menu order: "show" brings the main window to the front, "quit" ends the application.
std::span<const TrayMenuEntry> tray_menu_entries();

// Acts on the chosen entry's id, compared exactly; an unknown id does nothing.
void handle_tray_menu(Shell& shell, std::string_view id);

}  // namespace vornmcp

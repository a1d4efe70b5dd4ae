#include "app/tray_menu.hpp"

namespace vornmcp {
namespace {

constexpr TrayMenuEntry entries[] = {
    {"show", "打开控制面板"},
    {"quit", "退出"},
};

}  // namespace

std::span<const TrayMenuEntry> tray_menu_entries() { return entries; }

void handle_tray_menu(Shell& shell, std::string_view id) {
  if (id == "show") {
    if (ShellWindow* window = shell.window(app_manifest().window.label)) {
      window->show();
      window->focus();
    }
  } else if (id == "quit") {
    shell.exit(0);
  }
}

}  // namespace vornmcp

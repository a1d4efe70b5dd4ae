#include "plugins/permissions.hpp"

#include <algorithm>
#include <array>

namespace vornmcp {
namespace {

using namespace std::string_view_literals;

constexpr std::array app{"name"sv, "version"sv, "identifier"sv, "shell_version"sv, "package_type"sv,
                         "register_listener"sv, "remove_listener"sv};

constexpr std::array event{"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};

constexpr std::array image{"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};

constexpr std::array menu{"new"sv, "create_default"sv, "append"sv, "prepend"sv, "insert"sv, "remove"sv,
                          "remove_at"sv, "get"sv, "items"sv, "text"sv, "set_text"sv, "is_enabled"sv,
                          "set_enabled"sv, "is_checked"sv, "set_checked"sv, "set_icon"sv, "set_accelerator"sv,
                          "popup"sv, "set_as_app_menu"sv, "set_as_window_menu"sv, "set_as_help_menu"sv,
                          "set_as_windows_menu"sv};

constexpr std::array path{"resolve_directory"sv, "resolve"sv, "normalize"sv, "join"sv,
                          "dirname"sv, "basename"sv, "extname"sv, "is_absolute"sv};

constexpr std::array resources{"close"sv};

constexpr std::array tray{"new"sv, "get_by_id"sv, "remove_by_id"sv, "set_icon"sv, "set_icon_as_template"sv,
                          "set_menu"sv, "set_show_menu_on_left_click"sv, "set_temp_dir_path"sv, "set_title"sv,
                          "set_tooltip"sv, "set_visible"sv};

constexpr std::array webview{"list"sv, "position"sv, "size"sv, "toggle_devtools"sv};

constexpr std::array window{"list"sv, "available_monitors"sv, "current_monitor"sv, "primary_monitor"sv,
                            "monitor_from_point"sv, "cursor_position"sv, "scale_factor"sv, "theme"sv,
                            "title"sv, "inner_position"sv, "outer_position"sv, "inner_size"sv, "outer_size"sv,
                            "is_always_on_top"sv, "is_closable"sv, "is_decorated"sv, "is_enabled"sv,
                            "is_focused"sv, "is_fullscreen"sv, "is_maximizable"sv, "is_maximized"sv,
                            "is_minimizable"sv, "is_minimized"sv, "is_resizable"sv, "is_visible"sv,
                            "toggle_maximize"sv};

constexpr std::array autostart{"enable"sv, "disable"sv, "is_enabled"sv};

// The host name is deliberately absent.
constexpr std::array os{"arch"sv, "exe_extension"sv, "family"sv, "locale"sv, "os_type"sv, "platform"sv,
                        "version"sv};

constexpr std::array process{"exit"sv, "restart"sv};

constexpr std::array shell{"open"sv, "execute"sv, "spawn"sv, "kill"sv, "stdin_write"sv};

constexpr std::array groups{
    GrantedGroup{"app", app},         GrantedGroup{"event", event},
    GrantedGroup{"image", image},     GrantedGroup{"menu", menu},
    GrantedGroup{"path", path},       GrantedGroup{"resources", resources},
    GrantedGroup{"tray", tray},       GrantedGroup{"webview", webview},
    GrantedGroup{"window", window},   GrantedGroup{"autostart", autostart},
    GrantedGroup{"os", os},           GrantedGroup{"process", process},
    GrantedGroup{"shell", shell},
};

}  // namespace

std::span<const GrantedGroup> granted_groups() { return groups; }

bool is_permitted(std::string_view group, std::string_view operation) {
  auto found = std::ranges::find(groups, group, &GrantedGroup::group);
  return found != groups.end() && std::ranges::find(found->operations, operation) != found->operations.end();
}

}  // namespace vornmcp

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vornmcp {

enum class LaunchEntryFormat {
  // ~/Library/LaunchAgents/<name>.plist, read by launchd.
  launchd_property_list,
  // ~/.config/autostart/<name>.desktop, read by XDG desktops.
  xdg_autostart,
};

// A per-user entry that starts `program` with `arguments` when the user logs in.
struct LaunchAtLogin {
  std::filesystem::path home;
  std::string name;
  std::filesystem::path program;
  std::vector<std::string> arguments;
  LaunchEntryFormat format = LaunchEntryFormat::xdg_autostart;
};

// The format the running system reads.
LaunchEntryFormat native_launch_entry_format();

// The panel's own entry: "Vornmcp", "--hidden" and this executable: its canonical path, or the
// package's /usr/bin link to it when the panel runs from an installed package.
std::expected<LaunchAtLogin, std::string> panel_launch_at_login(const std::filesystem::path& home);

std::filesystem::path launch_entry_path(const LaunchAtLogin& entry);

// The file's text for the entry.
std::string launchd_property_list(const LaunchAtLogin& entry);
std::string xdg_autostart_entry(const LaunchAtLogin& entry);

// Writes the entry (creating its folder); fails when the program is not an absolute path to
// something that exists.
std::expected<void, std::string> enable_launch_at_login(const LaunchAtLogin& entry);
// Deletes the entry when it is there.
std::expected<void, std::string> disable_launch_at_login(const LaunchAtLogin& entry);
// Whether the entry is there.
std::expected<bool, std::string> launch_at_login_enabled(const LaunchAtLogin& entry);

}  // namespace vornmcp

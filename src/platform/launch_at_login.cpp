#include "platform/launch_at_login.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/executable.hpp"
#include "platform/files.hpp"
#include "platform/installed_package.hpp"
#include "platform/os_error.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

namespace {

std::string xml_escaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// One argument of a desktop entry's Exec key: quoted when it holds a reserved character, with
// the quoting rules' escapes, then the string escapes every value of the file gets.
std::string exec_argument(std::string_view argument) {
  constexpr std::string_view reserved_characters = " \t\n\"'\\><~|&;$*?#()`";
  std::string text;
  if (argument.empty() || argument.find_first_of(reserved_characters) != std::string_view::npos) {
    text += '"';
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  } else {
    text = argument;
  }
  std::string value;
  for (char c : text) {
    if (c == '%')
      value += "%%";
    else if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\t')
      value += "\\t";
    else
      value += c;
  }
  return value;
}

// Names and comments are plain strings: no line breaks may end the line early.
std::string desktop_string(std::string_view text) {
  std::string value;
  for (char c : text) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\r')
      value += "\\r";
    else if (c == '\t')
      value += "\\t";
    else
      value += c;
  }
  return value;
}

}  // namespace

LaunchEntryFormat native_launch_entry_format() {
#if defined(__APPLE__)
  return LaunchEntryFormat::launchd_property_list;
#else
  return LaunchEntryFormat::xdg_autostart;
#endif
}

std::expected<LaunchAtLogin, std::string> panel_launch_at_login(const fs::path& home) {
  auto program = executable_path();
  if (!program) return std::unexpected(program.error());
  return LaunchAtLogin{.home = home,
                       .name = "Vornmcp",
                       .program = installed_launcher(*program).value_or(*program),
                       .arguments = {"--hidden"},
                       .format = native_launch_entry_format()};
}

fs::path launch_entry_path(const LaunchAtLogin& entry) {
  if (entry.format == LaunchEntryFormat::launchd_property_list) {
    return entry.home / "Library" / "LaunchAgents" / (entry.name + ".plist");
  }
  return entry.home / ".config" / "autostart" / (entry.name + ".desktop");
}

std::string launchd_property_list(const LaunchAtLogin& entry) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>" +
      xml_escaped(entry.name) +
      "</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>" +
      xml_escaped(entry.program.native()) + "</string>\n";
  for (const std::string& argument : entry.arguments) text += "    <string>" + xml_escaped(argument) + "</string>\n";
  text +=
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "</dict>\n"
      "</plist>\n";
  return text;
}

std::string xdg_autostart_entry(const LaunchAtLogin& entry) {
  std::string exec = exec_argument(entry.program.native());
  for (const std::string& argument : entry.arguments) exec += " " + exec_argument(argument);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         desktop_string(entry.name) +
         "\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> enable_launch_at_login(const LaunchAtLogin& entry) {
  if (!entry.program.is_absolute()) return std::unexpected("program path is not absolute: " + entry.program.native());
  if (struct stat info{}; ::stat(entry.program.c_str(), &info) != 0) {
    return std::unexpected(entry.program.native() + ": " + os_error_text(errno));
  }
  const fs::path file = launch_entry_path(entry);
  if (auto made = vornmcp::create_directories(file.parent_path()); !made) return made;
  const std::string text = entry.format == LaunchEntryFormat::launchd_property_list ? launchd_property_list(entry)
                                                                                    : xdg_autostart_entry(entry);
  if (auto written = replace_file_atomically(file, text, {.mode = 0644}); !written) {
    return std::unexpected(written.error().text);
  }
  return {};
}

std::expected<void, std::string> disable_launch_at_login(const LaunchAtLogin& entry) {
  if (::unlink(launch_entry_path(entry).c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<bool, std::string> launch_at_login_enabled(const LaunchAtLogin& entry) {
  struct stat info {};
  if (::lstat(launch_entry_path(entry).c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(os_error_text(errno));
}

}  // namespace vornmcp

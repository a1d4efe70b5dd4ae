#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/manifest.hpp"
#include "app/page_assets.hpp"

namespace vornmcp {

class Bridge;
class Shell;
class ShellOperations;
class WindowHost;

// A window of the shell, as the tray menu and later the page's window operations use it.
class ShellWindow {
 public:
  ShellWindow() = default;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;
  virtual ~ShellWindow() = default;
  virtual void show() = 0;
  // Gives the window the keyboard focus, bringing the application to the front.
  virtual void focus() = 0;
};

struct TrayMenuEntry {
  std::string_view id;
  std::string_view text;
};

// Everything the shell needs to run the application, all owned by the caller and alive for the
// whole run.
struct ShellStart {
  const Manifest& manifest;
  // The embedded page, served from the manifest's scheme (unused by a development build).
  const PageFiles& page;
  // The application's pictures by name ("/128x128.png").
  const PageFiles& icons;
  // The tray image as a file the system's status bar can read.
  std::filesystem::path tray_image;
  Bridge& bridge;
  // Makes the page's shell operations once the main window exists, given the web engine's name and
  // version ("WebKitGTK 2.50.1"); without it the page gets none.
  std::function<std::unique_ptr<ShellOperations>(WindowHost&, std::string shell_version)> make_operations;
  // Runs once when the event loop starts, after the tray entry and the main window exist.
  std::function<std::expected<void, std::string>(Shell&)> setup;
};

// The desktop shell: one window with the page, one status-bar entry, the event loop. A backend
// per platform implements it; only the UI thread calls it.
class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  virtual ~Shell() = default;

  // Creates the tray entry and the main window from the manifest, runs `setup`, then the event
  // loop. Answers the exit status once the loop ends, or why the application could not start.
  virtual std::expected<int, std::string> run(const ShellStart& start) = 0;

  // The window with this label, or null.
  virtual ShellWindow* window(std::string_view label) = 0;

  // Gives the manifest's tray entry its menu; `on_select` gets the chosen entry's id on the UI thread.
  virtual std::expected<void, std::string> set_tray_menu(std::span<const TrayMenuEntry> entries,
                                                         std::function<void(std::string_view id)> on_select) = 0;

  // Ends the event loop; run() then answers `status`.
  virtual void exit(int status) = 0;
};

// Makes the platform's shell (connecting to the display and so on); the executable supplies it.
using ShellFactory = std::function<std::expected<std::unique_ptr<Shell>, std::string>()>;

}  // namespace vornmcp

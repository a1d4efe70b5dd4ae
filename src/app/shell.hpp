#pragma once

// What a shell backend implements: the desktop shell (event loop, status-bar entry, the
// application's life) and its one window with the page. A backend only carries the page's
// messages to the Bridge and its replies back; everything the page may ask goes through these.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/manifest.hpp"
#include "app/page_assets.hpp"

namespace vornmcp {

class Bridge;
class Shell;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool primary = false;
};

enum class Theme { light, dark };

// The yes/no questions the page may ask about its window.
enum class WindowState {
  always_on_top,
  closable,
  decorated,
  enabled,
  focused,
  fullscreen,
  maximizable,
  maximized,
  minimizable,
  minimized,
  resizable,
  visible,
};

// A window of the shell with its page. Every call but `deliver` is made on the UI thread.
class ShellWindow {
 public:
  ShellWindow() = default;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;
  virtual ~ShellWindow() = default;

  virtual void show() = 0;
  // Gives the window the keyboard focus, bringing the application to the front.
  virtual void focus() = 0;

  virtual std::string title() = 0;
  virtual PhysicalSize inner_size() = 0;
  virtual PhysicalSize outer_size() = 0;
  virtual PhysicalPosition inner_position() = 0;
  virtual PhysicalPosition outer_position() = 0;
  virtual double scale_factor() = 0;
  // Empty when the desktop states no preference.
  virtual std::optional<Theme> theme() = 0;
  virtual bool has_state(WindowState state) = 0;
  virtual void toggle_maximized() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::expected<PhysicalPosition, std::string> cursor_position() = 0;
  // Where the web view sits inside the window, in physical pixels.
  virtual PhysicalPosition webview_position() = 0;
  virtual PhysicalSize webview_size() = 0;

  // Hands `message` to the page's listener on `channel` (letters, digits, '-', '_', ':', '/').
  // Callable from any thread; the page hears it only while the window shows the app's own page.
  virtual void deliver(std::string_view channel, const nlohmann::ordered_json& message) = 0;
};

// A desktop notification with one action.
struct DesktopNotice {
  std::string title;
  std::string body;
  std::string action_text;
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
  // Every call of the page goes here.
  Bridge& bridge;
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

  // The web engine's name and version, e.g. "WebKitGTK 2.50.1".
  virtual std::string engine_version() = 0;

  // Hands a link (already checked against the link rule) to the system's handler.
  virtual std::expected<void, std::string> open_uri(std::string_view uri) = 0;

  // Posts a desktop notification from the application; `on_action` runs on the UI thread when its
  // action is chosen. Callable from any thread. Where the desktop shows no notifications, the notice
  // is dropped and nothing else changes.
  virtual void notify(const DesktopNotice& notice, std::function<void()> on_action) = 0;

  // Asks the user for a folder with the system's folder chooser, over the window `parent`, titled
  // `title`. Called from a worker, never the UI thread: waits until the user chose a folder (its
  // path) or cancelled, or the event loop ended (nothing).
  virtual std::optional<std::filesystem::path> choose_folder(ShellWindow& parent, std::string_view title) = 0;

  // Ends the event loop; run() then answers `status`.
  virtual void exit(int status) = 0;
  // Starts the application afresh and ends this one; an error when the new one cannot start.
  virtual std::expected<void, std::string> restart() = 0;
};

// Makes the platform's shell (connecting to the display and so on); the executable supplies it.
using ShellFactory = std::function<std::expected<std::unique_ptr<Shell>, std::string>()>;

}  // namespace vornmcp

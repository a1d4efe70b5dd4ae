#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornmcp {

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

// The yes/no questions the page may ask about the main window.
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

// What the shell operations need from the window system; the GTK shell implements it for the main
// window, tests use a fake. Every call but `deliver` is made on the thread that calls
// ShellOperations::dispatch (the UI thread).
class WindowHost {
 public:
  virtual ~WindowHost() = default;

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

  // Opens a link (already checked against the link rule) in the system's handler.
  virtual std::expected<void, std::string> open_uri(std::string_view uri) = 0;

  // Hands `message` to the page's listener on `channel` (letters, digits, '-', '_', ':', '/').
  // Called from any thread, also from child-process readers; the shell passes it on to the UI thread.
  virtual void deliver(std::string_view channel, const nlohmann::json& message) = 0;

  // Ends the application with `code`.
  virtual void exit(int code) = 0;
  // Starts the application afresh and ends this instance; an error when the new one cannot start.
  virtual std::expected<void, std::string> restart() = 0;
};

}  // namespace vornmcp

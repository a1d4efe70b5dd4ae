#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace vornmcp {

// The main window and its web view as the page's operations and the tray menu see them. It keeps a
// reference to the view, so a delivery that comes after the window has closed finds an object,
// though no longer the page.
class GtkMainWindow final : public ShellWindow {
 public:
  GtkMainWindow(GtkWindow* window, WebKitWebView* view, std::span<const std::string_view> origins);

  void show() override;
  void focus() override;
  std::string title() override;
  PhysicalSize inner_size() override;
  PhysicalSize outer_size() override;
  PhysicalPosition inner_position() override;
  PhysicalPosition outer_position() override;
  double scale_factor() override;
  std::optional<Theme> theme() override;
  bool has_state(WindowState state) override;
  void toggle_maximized() override;
  std::vector<Monitor> monitors() override;
  std::expected<PhysicalPosition, std::string> cursor_position() override;
  PhysicalPosition webview_position() override;
  PhysicalSize webview_size() override;
  // The page hears it as the window event "vornmcp-deliver" with detail {channel, payload}.
  void deliver(std::string_view channel, const nlohmann::ordered_json& message) override;

  GtkWindow* gtk_window() const { return window_; }

 private:
  GtkWindow* window_;
  GObjectPtr<WebKitWebView> view_;
  std::vector<std::string> origins_;
};

}  // namespace vornmcp

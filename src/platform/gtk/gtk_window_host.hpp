#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/window_host.hpp"

namespace vornmcp {

// The main window as the page's shell operations see it. `window` and `view` must outlive it;
// `exit` ends the event loop with a status.
class GtkWindowHost final : public WindowHost {
 public:
  GtkWindowHost(GtkWindow* window, WebKitWebView* view, std::span<const std::string_view> origins,
                std::function<void(int)> exit);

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
  std::expected<void, std::string> open_uri(std::string_view uri) override;
  // The page hears it as the window event "vornmcp-deliver" with detail {channel, payload}.
  void deliver(std::string_view channel, const nlohmann::json& message) override;
  void exit(int code) override;
  std::expected<void, std::string> restart() override;

 private:
  GtkWindow* window_;
  WebKitWebView* view_;
  std::vector<std::string> origins_;
  std::function<void(int)> exit_;
};

}  // namespace vornmcp

#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/manifest.hpp"
#include "app/shell.hpp"
#include "shell/gtk/gobject_ptr.hpp"

struct _AppIndicator;

namespace vornmcp {

// The one status-bar entry (StatusNotifierItem): image, title and, once set, the menu. Without a
// status-bar host on the desktop it stays invisible and the panel runs on.
class TrayIndicator {
 public:
  TrayIndicator(std::string_view id, const TrayManifest& tray, const std::filesystem::path& image);
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;
  ~TrayIndicator();

  // Builds the menu and shows the entry; `on_select` gets the chosen entry's id.
  std::expected<void, std::string> set_menu(std::span<const TrayMenuEntry> entries,
                                            std::function<void(std::string_view id)> on_select);

 private:
  GObjectPtr<_AppIndicator> indicator_;
  GtkWidget* menu_ = nullptr;
  std::function<void(std::string_view)> on_select_;
};

}  // namespace vornmcp

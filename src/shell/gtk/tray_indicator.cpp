#include "shell/gtk/tray_indicator.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace vornmcp {
namespace {

constexpr char id_key[] = "vornmcp-menu-id";

void on_activate(GtkMenuItem* item, gpointer data) {
  auto& on_select = *static_cast<std::function<void(std::string_view)>*>(data);
  if (on_select) on_select(static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key)));
}

}  // namespace

TrayIndicator::TrayIndicator(std::string_view id, const TrayManifest& tray, const std::filesystem::path& image)
    : indicator_(app_indicator_new(std::string(id).c_str(), image.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)) {
  app_indicator_set_title(indicator_.get(), std::string(tray.title).c_str());
  // Hidden until the setup step gives it its menu: an entry without one could not be used.
  app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
}

TrayIndicator::~TrayIndicator() {
  if (menu_ != nullptr) g_object_unref(menu_);
}

std::expected<void, std::string> TrayIndicator::set_menu(std::span<const TrayMenuEntry> entries,
                                                         std::function<void(std::string_view id)> on_select) {
  if (!indicator_) return std::unexpected(std::string("the tray entry could not be created"));
  on_select_ = std::move(on_select);
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuEntry& entry : entries) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
    g_object_set_data_full(G_OBJECT(item), id_key, g_strndup(entry.id.data(), entry.id.size()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), &on_select_);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  if (menu_ != nullptr) g_object_unref(menu_);
  menu_ = GTK_WIDGET(g_object_ref_sink(menu));
  app_indicator_set_menu(indicator_.get(), GTK_MENU(menu_));
  app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace vornmcp

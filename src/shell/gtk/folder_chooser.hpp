#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vornmcp {

// Shows GTK's folder chooser over `parent` (UI thread only) and calls `done` once, on the UI
// thread, with the folder the user chose or nothing when they cancelled or closed it. Answers a
// function that closes the chooser as cancelled (nothing when it has already answered).
std::function<void()> show_folder_chooser(GtkWindow* parent, const std::string& title,
                                          std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace vornmcp

#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace vornmcp {

// Hands `uri` to the desktop's default handler without waiting for it; a failure is reported on
// standard error. Test builds can record the URI in a file instead (see test_hook.hpp).
void open_in_system_browser(std::string_view uri, GtkWindow* parent);

}  // namespace vornmcp

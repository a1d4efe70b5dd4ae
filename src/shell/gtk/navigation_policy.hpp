#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

namespace vornmcp {

// Keeps the view on `origins`: navigations there load (in any frame); a link the rule accepts
// opens in the system browser when the user followed it or the page asked for a new window;
// everything else is refused.
void connect_navigation_policy(WebKitWebView* view, GtkWindow* window, std::span<const std::string_view> origins,
                               std::string_view link_rule);

}  // namespace vornmcp

#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vornmcp {

// The panel is an application, not a browser: the engine's page menu (back, forward, reload) and
// the reload keys (F5, Ctrl+R, Ctrl+Shift+R) would only reset the page to its first view. The
// right-click menu keeps Copy, Paste and Select All (复制 / 粘贴 / 全选) where the engine offers
// them, on a selection or in a text field, and is not shown at all elsewhere. A developer build
// keeps the engine's menu and keys and turns on the web inspector.
//
// Test builds (VORNMCP_TEST_HOOKS) print each menu as it is shown on standard output:
// "context-menu: 复制|全选", or "context-menu: none" when no menu shows.
void connect_context_menu(WebKitWebView* view, GtkWindow* window, bool developer_build);

}  // namespace vornmcp

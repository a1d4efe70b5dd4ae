#pragma once

#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

#include "app/bridge.hpp"
#include "app/shell.hpp"

namespace vornmcp {

// The page's call handler: `window.webkit.messageHandlers.vornmcp.postMessage({cmd, args})`
// returns a promise, which settles with the JSON text of the bridge's envelope {"ok": answer} or
// {"err": text}.
// Only messages: the bridge decides what a call may do and answers it; the reply is handed back
// on the UI thread.
//
// WebKitGTK does not say which frame a message came from. Calls are taken only while the view
// shows a page of `origins`; the navigation policy keeps every frame on those origins too.
void connect_script_bridge(WebKitUserContentManager* content, WebKitWebView* view, Bridge& bridge,
                           std::span<const std::string_view> origins, Shell& shell, ShellWindow& window,
                           std::string_view window_label);

}  // namespace vornmcp

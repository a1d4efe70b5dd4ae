#pragma once

#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

#include "app/bridge.hpp"
#include "plugins/shell_operations.hpp"

namespace vornmcp {

// The page's call handler: `window.webkit.messageHandlers.vornmcp.postMessage({cmd, args})`
// returns a promise. A rejected call (unknown name, bad argument, not the app's page) rejects
// it with the bridge's message; an accepted one resolves it with {"ok": answer} or
// {"err": error text}, settled on the UI thread once the command has run on a worker.
//
// WebKitGTK does not say which frame a message came from. Calls are taken only while the view
// shows a page of `origins`; the navigation policy keeps every frame on those origins too.
//
// Names of the shell operations ("plugin:...") go to `operations`, as window `window_label`;
// without operations they are unknown names for the bridge.
void connect_script_bridge(WebKitUserContentManager* content, WebKitWebView* view, Bridge& bridge,
                           std::span<const std::string_view> origins, ShellOperations* operations = nullptr,
                           std::string_view window_label = {});

}  // namespace vornmcp

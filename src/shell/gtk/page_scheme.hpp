#pragma once

#include <webkit2/webkit2.h>

#include "app/manifest.hpp"
#include "app/page_assets.hpp"

namespace vornmcp {

// Serves `files` (alive for the whole run) from the page's custom scheme on `context`: the page's
// origin only, "/" as "/index.html", anything else not found. The scheme counts as secure and
// CORS-enabled so the page's module script loads as it would over HTTPS.
void register_page_scheme(WebKitWebContext* context, const PageSource& source, const PageFiles& files);

}  // namespace vornmcp

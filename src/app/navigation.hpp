#pragma once

#include <span>
#include <string_view>

namespace vornmcp {

// Whether `uri` lies on `origin` ("scheme://host[:port]"): same scheme and authority, letter case
// aside. A look-alike such as "vornmcp://app.evil/" or "vornmcp://x@app/" is not on "vornmcp://app".
bool is_on_origin(std::string_view uri, std::string_view origin);

enum class NavigationVerdict {
  load,             // a page of the app's own origins
  open_in_browser,  // a link the link rule accepts: handed to the system
  refuse,
};

// What the view does with a navigation to `uri`. `link_rule` is an ECMAScript regular expression.
NavigationVerdict judge_navigation(std::string_view uri, std::span<const std::string_view> app_origins,
                                   std::string_view link_rule);

}  // namespace vornmcp

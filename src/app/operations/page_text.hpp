#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"

namespace vornmcp {

// A native text as the page gets it: UTF-8, each invalid sequence replaced by U+FFFD.
inline nlohmann::ordered_json page_text(std::string_view bytes) { return utf8::replace_invalid(bytes); }

}  // namespace vornmcp

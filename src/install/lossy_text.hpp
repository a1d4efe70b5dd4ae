#pragma once

#include <string>
#include <string_view>

namespace vornmcp {

// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD, so every text handed to the page
// is valid JSON whatever a child process printed or a path holds.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8.
bool is_well_formed_utf8(std::string_view bytes);

// `text` (valid UTF-8) without Unicode white space at its ends / at its end.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace vornmcp

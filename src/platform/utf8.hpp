#pragma once

#include <string>
#include <string_view>

namespace vornmcp::utf8 {

bool is_valid(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal ill-formed
// subpart (the Unicode recommendation, as browsers decode).
std::string replace_invalid(std::string_view bytes);

// `bytes` with each well-formed character for which `replaced` holds given as U+FFFD; every other
// byte, ill-formed ones too, stays as it is.
std::string replace_characters(std::string_view bytes, bool (*replaced)(char32_t));

// `text` (valid UTF-8) without the Unicode white space (White_Space property) at either end, or
// at its end only.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace vornmcp::utf8

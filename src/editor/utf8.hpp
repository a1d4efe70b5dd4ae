#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vornmcp {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each ill-formed sequence (its longest invalid prefix) replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// A path as text for the page; byte sequences that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vornmcp

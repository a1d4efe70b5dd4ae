#pragma once

#include <filesystem>
#include <string>

namespace vornmcp {

// A path as text for the page; byte sequences that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vornmcp

#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vornmcp {

// Absolute, canonical path of the running executable, or the OS error text.
std::expected<std::filesystem::path, std::string> executable_path();

}  // namespace vornmcp

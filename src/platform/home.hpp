#pragma once

#include <filesystem>

namespace vornmcp {

// $HOME when set and non-empty, else the password database entry of the current user, else
// the empty path (relative paths built on it then point into the working directory).
std::filesystem::path home_directory();

}  // namespace vornmcp

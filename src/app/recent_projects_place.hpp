#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/environment.hpp"

namespace vornmcp {

// The panel's own file of recent project folders: recent-projects.json in its folder of the XDG
// data directory (not config.json, which holds the user's settings). Fails without a home.
std::expected<std::filesystem::path, std::string> recent_projects_place(const std::filesystem::path& home,
                                                                        const EnvironmentLookup& environment);

}  // namespace vornmcp

#pragma once

// The project folders the user worked on last, newest first, in a file of the panel's own. The
// page may act only on a folder that is here (or that the folder chooser just answered), so this
// file is also what a page call's folder is checked against.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/project_scope.hpp"

namespace vornmcp {

inline constexpr std::size_t remembered_projects_limit = 10;
// The most of the file that is read; ten paths need far less.
inline constexpr std::size_t recent_projects_max_bytes = 256 * 1024;

// The remembered folders that are still folders, newest first, at most the limit. A missing,
// unreadable or malformed file, or a link at its name, remembers nothing.
std::vector<ProjectFolder> read_recent_projects(const std::filesystem::path& file);

// Puts `folder` first (once) and keeps the newest ten; the file is replaced atomically, mode
// 0600, in a folder of the user's alone. Answers the list as it now is.
std::expected<std::vector<ProjectFolder>, std::string> remember_project(const std::filesystem::path& file,
                                                                        const ProjectFolder& folder);

// Whether `folder` is among the remembered ones.
bool is_remembered_project(const std::filesystem::path& file, const ProjectFolder& folder);

}  // namespace vornmcp

#include "editor/recent_projects.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "platform/private_files.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

std::vector<ProjectFolder> read_recent_projects(const fs::path& file) {
  std::vector<ProjectFolder> folders;
  auto text = read_regular_file(file, recent_projects_max_bytes, LinkAtPath::refuse);
  if (!text) return folders;
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (!document.is_object() || !document.contains("folders") || !document["folders"].is_array()) return folders;
  for (const nlohmann::json& named : document["folders"]) {
    if (folders.size() == remembered_projects_limit) break;
    if (!named.is_string()) continue;
    // A folder that is gone, or no longer a folder, drops off.
    auto folder = open_project_folder(named.get<std::string>());
    if (folder && std::ranges::find(folders, *folder) == folders.end()) folders.push_back(std::move(*folder));
  }
  return folders;
}

std::expected<std::vector<ProjectFolder>, std::string> remember_project(const fs::path& file,
                                                                        const ProjectFolder& folder) {
  // Two calls at once would each write their own list and lose the other's folder.
  static std::mutex writing;
  const std::lock_guard lock(writing);
  std::vector<ProjectFolder> folders = read_recent_projects(file);
  std::erase(folders, folder);
  folders.insert(folders.begin(), folder);
  if (folders.size() > remembered_projects_limit) folders.resize(remembered_projects_limit);

  nlohmann::json names = nlohmann::json::array();
  for (const ProjectFolder& kept : folders) names.push_back(kept.path.native());
  const std::string text =
      nlohmann::json{{"folders", names}}.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (auto made = make_private_folder(file.parent_path(), ::geteuid()); !made) {
    return std::unexpected("The recent projects could not be kept: " + made.error());
  }
  if (auto placed = place_private_file(file.parent_path(), file.filename().native(), text); !placed) {
    return std::unexpected("The recent projects could not be kept: " + placed.error());
  }
  return folders;
}

bool is_remembered_project(const fs::path& file, const ProjectFolder& folder) {
  const std::vector<ProjectFolder> folders = read_recent_projects(file);
  return std::ranges::find(folders, folder) != folders.end();
}

}  // namespace vornmcp

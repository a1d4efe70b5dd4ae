#include "app/recent_projects_place.hpp"

#include "app/manifest.hpp"
#include "platform/xdg_folders.hpp"

namespace vornmcp {

std::expected<std::filesystem::path, std::string> recent_projects_place(const std::filesystem::path& home,
                                                                        const EnvironmentLookup& environment) {
  auto data = xdg_base_folder(XdgBase::data, home, environment);
  if (!data) return std::unexpected(data.error());
  return *data / std::string(app_manifest().identity.identifier) / "recent-projects.json";
}

}  // namespace vornmcp

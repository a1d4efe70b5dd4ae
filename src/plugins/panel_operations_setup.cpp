#include "app/app_context.hpp"
#include "app/manifest.hpp"
#include "plugins/shell_operations.hpp"

namespace vornmcp {

ShellOperationsSetup panel_shell_operations_setup(const AppContext& context, std::string shell_version) {
  const Manifest& manifest = app_manifest();
  return ShellOperationsSetup{
      .identity = {.name = std::string(manifest.identity.product_name),
                   .version = std::string(manifest.identity.version),
                   .identifier = std::string(manifest.identity.identifier),
                   .shell_version = std::move(shell_version),
                   .package_type = std::nullopt},
      .link_rule = std::string(manifest.link_rule),
      .home = context.home,
      .executable_dir = context.executable_dir,
      .launch_at_login = panel_launch_at_login(context.home),
      .environment = process_environment(),
  };
}

}  // namespace vornmcp

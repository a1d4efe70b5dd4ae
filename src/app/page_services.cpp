#include "app/page_services.hpp"

#include "app/app_context.hpp"
#include "app/manifest.hpp"
#include "platform/installed_package.hpp"

namespace vornmcp {

PageServices::PageServices(PageServicesSetup setup)
    : identity(std::move(setup.identity)),
      home(std::move(setup.home)),
      executable_dir(std::move(setup.executable_dir)),
      launch_at_login(std::move(setup.launch_at_login)),
      environment(setup.environment ? std::move(setup.environment) : process_environment()),
      children(executable_dir) {
  auto rule = LinkRule::compile(setup.link_rule);
  if (rule) {
    link_rule.emplace(std::move(*rule));
  } else {
    link_rule_error = rule.error();
  }
}

PageServicesSetup panel_page_services_setup(const AppContext& context) {
  const Manifest& manifest = app_manifest();
  return PageServicesSetup{
      .identity = {.name = std::string(manifest.identity.product_name),
                   .version = std::string(manifest.identity.version),
                   .identifier = std::string(manifest.identity.identifier),
                   .package_type = installed_package_type(context.executable_dir)},
      .link_rule = std::string(manifest.link_rule),
      .home = context.home,
      .executable_dir = context.executable_dir,
      .launch_at_login = panel_launch_at_login(context.home),
      .environment = process_environment(),
  };
}

}  // namespace vornmcp

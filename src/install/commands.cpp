#include "app/command.hpp"
#include "install/autostart.hpp"
#include "install/cli_discovery.hpp"
#include "install/cli_installer.hpp"
#include "install/docker_check.hpp"
#include "install/release_settings.hpp"
#include "install/skill_installer.hpp"

namespace vornmcp {

std::vector<Command> install_commands() {
  return {
      {"check_cli", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         return to_json(check_cli(default_cli_search(context.home)));
       }},
      {"install_cli", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         ReleaseSettings settings = read_release_settings();
         return install_cli(default_cli_install_plan(context.home, settings.download_host, settings.release_pubkey,
                                                     settings.ca_file));
       }},
      {"install_skill", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         // The dashboard asks on opening and again from its one-click install; both share one download.
         static SharedRun<CommandResult> shared;
         ReleaseSettings settings = read_release_settings();
         const SkillInstallPlan plan{.home = context.home,
                                     .archive_urls = skill_archive_urls(settings.github_host, settings.gitee_host),
                                     .ca_file = settings.ca_file};
         return install_skill(plan, shared);
       }},
      {"setup_autostart", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         return setup_autostart(default_cli_search(context.home));
       }},
      {"check_docker", std::nullopt,
       [](AppContext&, const std::string&) -> CommandResult { return to_json(check_docker(default_docker_search())); }},
  };
}

}  // namespace vornmcp

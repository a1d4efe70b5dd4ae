// The tool's and the environment's commands as the page calls them.

#include "app/app_context.hpp"
#include "app/call_table.hpp"
#include "app/commands/answers.hpp"
#include "install/autostart.hpp"
#include "install/cli_discovery.hpp"
#include "install/cli_installer.hpp"
#include "install/docker_check.hpp"
#include "install/release_settings.hpp"
#include "install/skill_installer.hpp"

namespace vornmcp {
namespace {

CallResult check_cli_call(AppContext& context) {
  CliSearch search = default_cli_search(context.home);
  search.bundled = bundled_tool_path(context);
  return cli_json(check_cli(search));
}

CallResult install_cli_call(AppContext& context) {
  const ReleaseSettings settings = read_release_settings();
  auto installed = install_cli(
      default_cli_install_plan(context.home, settings.download_host, settings.release_pubkey, settings.ca_file));
  if (!installed) return std::unexpected(installed.error());
  return cli_json(*installed);
}

CallResult install_skill_call(AppContext& context) {
  // The dashboard asks on opening and again from its one-click install; both share one download.
  static SharedRun<SkillRun> shared;
  const ReleaseSettings settings = read_release_settings();
  const SkillInstallPlan plan{.home = context.home,
                              .archive_urls = skill_archive_urls(settings.github_host, settings.gitee_host),
                              .ca_file = settings.ca_file};
  auto skill = install_skill(plan, shared);
  if (!skill) return std::unexpected(skill.error());
  return skill_json(*skill);
}

CallResult setup_autostart_call(AppContext& context) {
  auto done = setup_autostart(default_cli_search(context.home));
  if (!done) return std::unexpected(done.error());
  return json(*done);
}

CallResult check_docker_call(AppContext&) {
  return docker_json(check_docker(default_docker_search()));
}

constexpr CallEntry commands[] = {
    {"check_cli", Access::anyone, Runs::on_worker, context_command<check_cli_call>},
    {"install_cli", Access::anyone, Runs::on_worker, context_command<install_cli_call>},
    {"install_skill", Access::anyone, Runs::on_worker, context_command<install_skill_call>},
    {"setup_autostart", Access::anyone, Runs::on_worker, context_command<setup_autostart_call>},
    {"check_docker", Access::anyone, Runs::on_worker, context_command<check_docker_call>},
};

}  // namespace

std::span<const CallEntry> install_commands() { return commands; }

}  // namespace vornmcp

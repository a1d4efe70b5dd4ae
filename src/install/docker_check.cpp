#include "install/docker_check.hpp"

#include <sys/stat.h>

#include "install/cli_discovery.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

DockerSearch default_docker_search() {
  return {.candidates = {"/usr/local/bin/docker", "/opt/homebrew/bin/docker", "/usr/bin/docker",
                         "/Applications/Docker.app/Contents/Resources/bin/docker"},
          .login_shells = {"/bin/zsh", "/bin/bash"}};
}

std::string docker_version_from(std::string_view version_output) {
  const std::string output = utf8::replace_invalid(version_output);
  constexpr std::string_view prefix = "Docker version ";
  std::string text;
  std::size_t from = 0;
  for (std::size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, from)) {
    text.append(output, from, at - from);
    from = at + prefix.size();
  }
  text.append(output, from);
  return std::string(utf8::trim_white_space(std::string_view(text).substr(0, text.find(','))));
}

DockerStatus check_docker(const DockerSearch& search) {
  std::optional<std::string> program;
  for (const fs::path& candidate : search.candidates) {
    if (struct stat info{}; ::stat(candidate.c_str(), &info) == 0) {
      program = candidate.native();
      break;
    }
  }
  if (!program) program = which_in_login_shells("docker", search.login_shells, search.login_shell_limit);
  if (!program) return {};

  const std::vector<std::string> version_query{*program, "--version"};
  auto version = run_process(version_query, {.time_limit = search.version_limit});
  if (!version || !version->succeeded()) return {};

  // Only the exit status of "info" matters; its output is read and dropped.
  const std::vector<std::string> info{*program, "info"};
  auto probe = run_process(info, {.time_limit = search.info_limit});
  return {.installed = true,
          .running = probe && probe->succeeded(),
          .version = docker_version_from(version->standard_output)};
}

}  // namespace vornmcp

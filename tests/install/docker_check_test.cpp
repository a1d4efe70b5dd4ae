#include "install/docker_check.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "install/tool_scripts.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_script;
using namespace std::chrono_literals;

// A docker stand-in: "--version" and "info" behave as the bodies say.
std::string docker_body(std::string_view version, std::string_view info) {
  return "case \"$1\" in\n  --version) " + std::string(version) + " ;;\n  info) " + std::string(info) +
         " ;;\n  *) exit 9 ;;\nesac";
}

constexpr std::string_view docker_version_line = "echo 'Docker version 24.0.7, build afdd53b'";

TEST(CheckDocker, FindsProbesAndReports) {
  struct Case {
    std::string name;
    // Where the stand-in goes among the candidates (index), or -1 for only through the shell.
    int candidate;
    std::string version_body, info_body;
    std::string shell_body;  // what the login shell runs; "%s" stands for the stand-in's path
    DockerStatus expected;
    bool shell_runs;
  };
  const std::vector<Case> cases = {
      {"second candidate, running",
       1,
       std::string(docker_version_line),
       "exit 0",
       "echo %s",
       {true, true, "24.0.7"},
       false},
      {"daemon stopped",
       0,
       std::string(docker_version_line),
       "echo 'Cannot connect' >&2; exit 1",
       "",
       {true, false, "24.0.7"},
       false},
      {"version query fails", 0, "exit 1", "exit 0", "", {false, false, std::nullopt}, false},
      {"empty version", 0, "exit 0", "exit 0", "", {true, true, ""}, false},
      {"found by the login shell",
       -1,
       std::string(docker_version_line),
       "exit 0",
       "echo '  %s  '",
       {true, true, "24.0.7"},
       true},
      {"shell's extra text taken as the path",
       -1,
       std::string(docker_version_line),
       "exit 0",
       "echo 'Welcome!'; echo %s",
       {false, false, std::nullopt},
       true},
      {"nowhere", -1, std::string(docker_version_line), "exit 0", "exit 1", {false, false, std::nullopt}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::vector<fs::path> candidates{root / "a/docker", root / "b/docker", root / "c/docker"};
    const fs::path program =
        c.candidate >= 0 ? candidates[static_cast<std::size_t>(c.candidate)] : root / "else/docker";
    write_script(program, docker_body(c.version_body, c.info_body));
    std::string shell_body = c.shell_body;
    if (auto at = shell_body.find("%s"); at != std::string::npos) shell_body.replace(at, 2, program.native());
    const fs::path shell_log = root / "shell.log";
    const DockerSearch search{
        .candidates = candidates,
        .login_shells =
            {write_script(root / "shell", "echo \"$@\" >> '" + shell_log.native() + "'\n" + shell_body).native()},
        .login_shell_limit = 5s,
        .version_limit = 5s,
        .info_limit = 5s};

    EXPECT_EQ(check_docker(search), c.expected);
    if (c.shell_runs)
      EXPECT_EQ(read_text(shell_log), "-lc which docker\n");
    else
      EXPECT_FALSE(fs::exists(shell_log));
  }
}

TEST(CheckDocker, ADaemonProbeThatNeverEndsIsKilledAtItsLimit) {
  TempDir root;
  const fs::path pid_file = root / "info.pid";
  const fs::path program = write_script(
      root / "docker", docker_body(docker_version_line, "echo $$ > '" + pid_file.native() + "'; sleep 30"));
  const DockerSearch search{.candidates = {program}, .login_shells = {}, .info_limit = 300ms};

  EXPECT_EQ(check_docker(search), (DockerStatus{true, false, "24.0.7"}));
  const pid_t probe = std::stoi(read_text(pid_file));
  EXPECT_EQ(::kill(probe, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(DockerVersion, KeepsTheNumberBeforeTheFirstComma) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Docker version 24.0.7, build afdd53b\n", "24.0.7"},
      {"  Docker version 20.10.5+dfsg1\n", "20.10.5+dfsg1"},
      {"Docker version Docker version 1.0, x", "1.0"},
      {"podman version 4.3.1", "podman version 4.3.1"},
      {"", ""},
      {", build only", ""},
  };
  for (const auto& [output, version] : cases) EXPECT_EQ(docker_version_from(output), version) << output;
}

}  // namespace
}  // namespace vornmcp

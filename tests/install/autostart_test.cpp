#include "install/autostart.hpp"

#include <gtest/gtest.h>

#include "install/tool_scripts.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_script;
using namespace std::chrono_literals;

TEST(SetupAutostart, TurnsTheToolsOutcomeIntoTheAnswer) {
  struct Case {
    std::string name;
    std::string tool_body;  // empty: no tool at all
    std::expected<std::string, std::string> expected;
  };
  const std::vector<Case> cases = {
      {"not installed", "", std::unexpected(std::string("vornmcp 未安装"))},
      {"fails with one line", "echo 'launchctl: permission denied' >&2; exit 3",
       std::unexpected(std::string("配置失败: launchctl: permission denied\n"))},
      {"fails silently", "echo 'on stdout'; exit 1", std::unexpected(std::string("配置失败: "))},
      {"succeeds whatever it prints", "echo done; echo warning >&2", std::string("开机自启已配置")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const fs::path record = home / "arguments";
    if (!c.tool_body.empty()) {
      write_script(home / ".vorn/bin/vornmcp", "echo \"$@\" > '" + record.native() + "'\n" + c.tool_body);
    }
    const CliSearch search{.home = home.path(), .system_places = {}, .login_shells = {}};
    EXPECT_EQ(setup_autostart(search, 5s), c.expected);
    if (!c.tool_body.empty()) {
      EXPECT_EQ(read_text(record), "serve --install\n");
    }
  }
}

TEST(SetupAutostart, RunsTheToolALoginShellFound) {
  TempDir root;
  const fs::path tool = write_script(root / "elsewhere/vornmcp", "exit 0");
  const CliSearch search{.home = root / "home",
                         .system_places = {},
                         .login_shells = {write_script(root / "shell", "echo '" + tool.native() + "'").native()}};
  EXPECT_EQ(setup_autostart(search, 5s), std::string("开机自启已配置"));
}

TEST(SetupAutostart, ReportsAToolThatCannotStartOrHangs) {
  TempDir home;
  const CliSearch search{.home = home.path(), .system_places = {}, .login_shells = {}};
  fs::create_directories(home / ".vorn/bin/vornmcp");
  EXPECT_EQ(setup_autostart(search, 5s), std::unexpected(std::string("Permission denied (os error 13)")));

  fs::remove(home / ".vorn/bin/vornmcp");
  write_script(home / ".vorn/bin/vornmcp", "sleep 30");
  auto answer = setup_autostart(search, 300ms);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("did not finish within 300 ms"), std::string::npos) << answer.error();
}

}  // namespace
}  // namespace vornmcp

// The five install commands through the real vornmcp-panel executable, with a temporary home and
// the download settings pointed at the loopback HTTPS server.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "install/cli_installer.hpp"
#include "install/https_server.hpp"
#include "install/tool_scripts.hpp"
#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::HttpsServer;
using testing::read_text;
using testing::TempDir;
using testing::write_script;
using testing::write_text;
using namespace std::chrono_literals;

const std::string stand_in = std::string(VORNMCP_TEST_FIXTURES) + "/vornmcp";

struct PanelAnswer {
  int exit_status = -1;
  json answer;
  std::string standard_error{};
  // The panel's peak resident memory, when measured.
  long peak_kib = 0;
  std::string standard_output{};
};

class PanelInstallCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpsServer;
    server_->put("/dist/vornmcp-" + download_platform_word().value_or("none"), read_text(stand_in));
    server_->sign("/dist/vornmcp-" + download_platform_word().value_or("none"));
    TempDir folder;
    write_text(folder / "vorn_skill-master/references/guide.md", "guide\n");
    const std::vector<std::string> tar{
        "tar", "-czf", (folder / "a.tgz").native(), "-C", folder.path().native(), "vorn_skill-master"};
    auto packed = run_process(tar, {.time_limit = 30s});
    if (!packed || !packed->succeeded()) throw std::runtime_error("tar failed");
    server_->put("/quelvaro/vorn_skill/repository/archive/master.tar.gz", read_text(folder / "a.tgz"));
    // Archives aimed at the test's "outside" folder, served for the first code host under /crafted/NAME.
    outside_ = new TempDir;
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::vector<std::string> make{python, std::string(VORNMCP_TEST_FIXTURES) + "/skill_archives.py",
                                        (folder / "crafted").native(), outside_->path().native()};
    auto made = run_process(make, {.time_limit = 60s});
    if (!made || !made->succeeded()) throw std::runtime_error("skill_archives.py failed");
    for (const char* name : {"double-slash", "symlink"}) {
      server_->put("/crafted/" + std::string(name) + "/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz",
                   read_text(folder / "crafted" / (std::string(name) + ".tar.gz")));
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    delete outside_;
  }

  // The panel's environment: the test's home, the test server, a "sudo" that only records, and
  // whatever `extra` adds. `prefix` runs before "env" (for a private mount).
  PanelAnswer run_panel(std::string_view command, const std::vector<std::string>& extra = {},
                        const std::vector<std::string>& prefix = {}) const {
    auto run = run_process(panel_argv(command, extra, prefix), {.time_limit = 90s});
    if (!run) {
      ADD_FAILURE() << run.error();
      return {-1, nullptr};
    }
    json answer = json::parse(run->standard_output, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << run->standard_output << run->standard_error;
    return {run->exit_status, answer, run->standard_error, 0, run->standard_output};
  }

  // The same, measuring the panel's peak resident memory ("env" executes the panel in its place).
  PanelAnswer run_panel_measured(std::string_view command, std::vector<std::string> extra = {}) const {
    // Under AddressSanitizer freed memory waits in a quarantine (256 MiB by default) before it is
    // used again, which would count every buffer a long download ever passed through; with a small
    // one the peak is about what the panel holds. (Ignored by a build without the sanitizer.)
    extra.insert(extra.begin(), "ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=1");
    const std::vector<std::string> argv = panel_argv(command, extra, {});
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    const std::string output = (root_ / "panel.out").native();
    const std::string errors = (root_ / "panel.err").native();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, "env", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      ADD_FAILURE() << "cannot start env";
      return {-1, nullptr};
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    json answer = json::parse(read_text(output), nullptr, false);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, answer, read_text(errors), usage.ru_maxrss};
  }

  std::vector<std::string> panel_argv(std::string_view command, const std::vector<std::string>& extra,
                                      const std::vector<std::string>& prefix) const {
    write_script(root_ / "fake-bin/sudo", "echo \"$@\" >> '" + (root_ / "sudo.log").native() + "'");
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(),
                {"env", "-u", "STANDIN_VERSION", "-u", "STANDIN_INSTALL_STATUS", "-u", "STANDIN_INSTALL_STDERR",
                 "HOME=" + home_.native(), "PATH=" + (root_ / "fake-bin").native() + ":" + std::getenv("PATH"),
                 "VORNMCP_DOWNLOAD_HOST=" + server_->host(), "VORNMCP_GITHUB_HOST=" + server_->host(),
                 "VORNMCP_GITEE_HOST=" + server_->host(), "VORNMCP_CA_FILE=" + server_->ca_file().native(),
                 "VORNMCP_RELEASE_PUBKEY=" + server_->public_key()});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {VORNMCP_PANEL_EXE, std::string(command)});
    return argv;
  }

  void place_stand_in() const {
    write_text(home_ / ".vorn/bin/vornmcp", read_text(stand_in));
    ::chmod((home_ / ".vorn/bin/vornmcp").c_str(), 0755);
  }

  static HttpsServer* server_;
  static TempDir* outside_;
  TempDir root_;
  fs::path home_ = root_ / "home";
};

HttpsServer* PanelInstallCommands::server_ = nullptr;
TempDir* PanelInstallCommands::outside_ = nullptr;

TEST_F(PanelInstallCommands, CheckCliAndSetupAutostartUseTheToolInTheHome) {
  place_stand_in();
  const std::string tool = (home_ / ".vorn/bin/vornmcp").native();
  EXPECT_EQ(run_panel("check_cli", {"STANDIN_VERSION=9.8.7"}).answer,
            json({{"installed", true}, {"path", tool}, {"version", "9.8.7"}, {"can_download", true}}));

  struct Case {
    std::vector<std::string> environment;
    int exit_status;
    json answer;
  };
  const std::vector<Case> cases = {
      {{}, 0, "开机自启已配置"},
      {{"STANDIN_INSTALL_STATUS=4", "STANDIN_INSTALL_STDERR=无法注册服务"}, 1, "配置失败: 无法注册服务\n"},
      {{"STANDIN_INSTALL_STATUS=1"}, 1, "配置失败: "},
  };
  for (const Case& c : cases) {
    PanelAnswer answer = run_panel("setup_autostart", c.environment);
    EXPECT_EQ(answer.exit_status, c.exit_status);
    EXPECT_EQ(answer.answer, c.answer);
  }
  // Running the panel's commands registers nothing to start at login.
  EXPECT_FALSE(fs::exists(home_ / ".config/autostart"));
  EXPECT_FALSE(fs::exists(home_ / "Library/LaunchAgents"));
}

TEST_F(PanelInstallCommands, InstallCliReportsAFailedDownload) {
  PanelAnswer answer = run_panel("install_cli", {"VORNMCP_DOWNLOAD_HOST=" + server_->host() + "/status/404"});
  EXPECT_EQ(answer.exit_status, 1);
  EXPECT_EQ(answer.answer, "下载失败: HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(home_ / ".vorn/bin/vornmcp"));
}

TEST_F(PanelInstallCommands, InstallCliInstallsTheSignedTool) {
  // The link step writes into /usr/local/bin: give the panel a private, empty one.
  const fs::path local_bin = root_ / "usr-local-bin";
  fs::create_directories(local_bin);
  const fs::path mount =
      write_script(root_ / "private-mount", "mount --bind \"$1\" /usr/local/bin || exit 97\nshift\nexec \"$@\"");
  auto probe = run_process(
      std::vector<std::string>{"unshare", "-m", "--propagation", "private", mount.native(), local_bin.native(), "true"},
      {.time_limit = 30s});
  if (!probe || !probe->succeeded()) GTEST_SKIP() << "no private mount namespace here (needs root and unshare)";

  write_text(home_ / ".bashrc", "# bash\n");
  PanelAnswer answer =
      run_panel("install_cli", {}, {"unshare", "-m", "--propagation", "private", mount.native(), local_bin.native()});
  const fs::path tool = home_ / ".vorn/bin/vornmcp";
  EXPECT_EQ(answer.exit_status, 0);
  EXPECT_EQ(answer.answer, json({{"installed", true}, {"path", tool.native()}, {"version", "0.0.0-stand-in"}}));
  EXPECT_EQ(read_text(tool), read_text(stand_in));
  EXPECT_EQ(testing::mode_of(tool), 0755u);
  EXPECT_EQ(fs::read_symlink(local_bin / "vornmcp"), tool);
  EXPECT_EQ(read_text(home_ / ".bashrc"), "# bash\n\n# Vorn MCP CLI\nexport PATH=\"$HOME/.vorn/bin:$PATH\"\n");
}

TEST_F(PanelInstallCommands, InstallSkillFallsBackToTheSecondHost) {
  PanelAnswer answer = run_panel("install_skill", {"VORNMCP_GITHUB_HOST=" + server_->host() + "/status/404"});
  EXPECT_EQ(answer.exit_status, 0);
  EXPECT_EQ(answer.answer,
            (json{{"installed", true}, {"message", "Vorn Skill 已安装到 ~/.vorn/skill/"}, {"unpacked", true}}));
  EXPECT_EQ(read_text(home_ / ".vorn/skill/references/guide.md"), "guide\n");
  EXPECT_EQ(run_panel("install_skill").answer,
            (json{{"installed", true}, {"message", "Vorn Skill 已安装"}, {"unpacked", false}}));
}

TEST_F(PanelInstallCommands, CheckCliSaysDownloadsCannotBeOfferedWithoutAUsableReleaseKey) {
  place_stand_in();
  for (const char* key : {"AAAA", "not base64!"}) {
    SCOPED_TRACE(key);
    PanelAnswer answer = run_panel("check_cli", {"VORNMCP_RELEASE_PUBKEY=" + std::string(key)});
    // The new key comes last.
    const auto in_order = nlohmann::ordered_json::parse(answer.standard_output, nullptr, false);
    ASSERT_TRUE(in_order.is_object()) << answer.standard_output;
    EXPECT_EQ(in_order.items().begin().key(), "installed");
    EXPECT_EQ(std::prev(in_order.end()).key(), "can_download");
    EXPECT_EQ(in_order["can_download"], false);
  }
}

TEST_F(PanelInstallCommands, DownloadsPastTheirLimitsEndWithoutHoldingTheBody) {
  // A reference: a whole skill install, with the HTTP and archive libraries loaded.
  const PanelAnswer reference =
      run_panel_measured("install_skill", {"VORNMCP_GITHUB_HOST=" + server_->host() + "/status/404"});
  ASSERT_EQ(reference.exit_status, 0) << reference.standard_error;
  struct Case {
    std::string name;
    std::string command;
    std::vector<std::string> environment;
    json answer;
  };
  // Each body would run on for a minute (gigabytes) without its limit.
  const std::vector<Case> cases = {
      {"tool",
       "install_cli",
       {"VORNMCP_DOWNLOAD_HOST=" + server_->host() + "/endless"},
       "下载失败: 文件大小超过上限 256 MiB"},
      {"signature",
       "install_cli",
       {"VORNMCP_DOWNLOAD_HOST=" + server_->host() + "/endless-sig"},
       "下载失败: 无法获取签名文件: 文件大小超过上限 1 KiB"},
      {"skill archive",
       "install_skill",
       {"VORNMCP_GITHUB_HOST=" + server_->host() + "/endless", "VORNMCP_GITEE_HOST=" + server_->host() + "/endless"},
       "下载 Skill 失败: 文件大小超过上限 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const PanelAnswer answer = [&] {
      std::vector<std::string> environment = c.environment;
      environment.push_back("HOME=" + home.path().native());
      return run_panel_measured(c.command, environment);
    }();
    EXPECT_EQ(answer.exit_status, 1);
    EXPECT_EQ(answer.answer, c.answer);
    EXPECT_LT(answer.peak_kib, reference.peak_kib + 32L * 1024) << "reference " << reference.peak_kib << " KiB";
    // Nothing of the download is left behind.
    EXPECT_FALSE(fs::exists(home / ".vorn/bin/vornmcp"));
    for (const char* folder : {".vorn/bin", ".vorn/skill"}) {
      if (fs::exists(home / folder)) {
        EXPECT_TRUE(fs::is_empty(home / folder)) << folder;
      }
    }
  }
}

TEST_F(PanelInstallCommands, InstallSkillKeepsEveryMemberInsideTheSkillFolder) {
  // "top//<outside>/./escape": a plain "tar --strip-components=1" wrote it to <outside>/escape.
  write_text(*outside_ / "escape", "mine");
  PanelAnswer answer = run_panel("install_skill", {"VORNMCP_GITHUB_HOST=" + server_->host() + "/crafted/double-slash"});
  EXPECT_EQ(answer.exit_status, 0) << answer.standard_error;
  EXPECT_EQ(read_text(*outside_ / "escape"), "mine");
  EXPECT_EQ(read_text(home_ / ".vorn/skill" / outside_->path().relative_path() / "escape"), "in\n");
  fs::remove(*outside_ / "escape");
}

TEST_F(PanelInstallCommands, RefusedSkillArchiveIsExplainedOnStandardError) {
  PanelAnswer answer = run_panel("install_skill", {"VORNMCP_GITHUB_HOST=" + server_->host() + "/crafted/symlink"});
  EXPECT_EQ(answer.exit_status, 1);
  EXPECT_EQ(answer.answer, "解压 Skill 失败");
  EXPECT_NE(answer.standard_error.find(
                "[desktop] skill archive refused: member \"top/link\" is neither a file nor a folder\n"),
            std::string::npos)
      << answer.standard_error;
  EXPECT_FALSE(fs::exists(*outside_ / "escape"));
  EXPECT_TRUE(fs::is_empty(home_ / ".vorn/skill"));
}

TEST_F(PanelInstallCommands, CheckDockerAnswersTheThreeKeyRecord) {
  PanelAnswer answer = run_panel("check_docker");
  EXPECT_EQ(answer.exit_status, 0);
  ASSERT_TRUE(answer.answer.is_object());
  EXPECT_EQ(answer.answer.size(), 3u);
  EXPECT_TRUE(answer.answer["installed"].is_boolean());
  EXPECT_TRUE(answer.answer["running"].is_boolean());
  EXPECT_EQ(answer.answer["version"].is_string(), answer.answer["installed"].get<bool>());
}

}  // namespace
}  // namespace vornmcp

#include "install/cli_installer.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "install/https_server.hpp"
#include "install/tool_scripts.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;
using testing::mode_of;
using testing::read_text;
using testing::TempDir;
using testing::write_script;
using testing::write_text;
using namespace std::chrono_literals;

constexpr std::string_view appended_block = "\n\n# Vorn MCP CLI\nexport PATH=\"$HOME/.vorn/bin:$PATH\"\n";
constexpr std::string_view tool_script = "#!/bin/sh\n[ \"$1\" = -V ] && printf '\\n vornmcp 2.0.0 \\n'\n";

class CliInstaller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new HttpsServer; }
  static void TearDownTestSuite() { delete server_; }

  // A plan that downloads `path` from the test server into the test's home and links into its own folder.
  CliInstallPlan plan_for(std::string_view path) const {
    return {.home = home_,
            .download_url = server_->url(path),
            .release_pubkey = server_->public_key(),
            .ca_file = server_->ca_file().native(),
            .link_path = root_ / "usr-local-bin" / "vornmcp",
            .privileged_prefix = {write_script(root_ / "privileged",
                                               "echo \"$@\" >> '" + (root_ / "privileged.log").native() + "'")
                                      .native()},
            .download_limit = 10s,
            .privileged_link_limit = 5s,
            .version_query_limit = 5s};
  }
  void serve_signed_tool(std::string_view path, std::string_view contents = tool_script) const {
    server_->put(path, contents);
    server_->sign(path);
  }
  fs::path target() const { return home_ / ".vorn/bin/vornmcp"; }

  static HttpsServer* server_;
  TempDir root_;
  fs::path home_ = root_ / "home";
};

HttpsServer* CliInstaller::server_ = nullptr;

TEST_F(CliInstaller, InstallsTheSignedToolEndToEnd) {
  serve_signed_tool("/ok/tool");
  fs::create_directories(root_ / "usr-local-bin");
  write_text(home_ / ".zshrc", "alias ll='ls -l'\n");
  write_text(home_ / ".profile", "export EDITOR=vi");

  std::mutex lock;
  std::vector<TransferProgress> reports;
  CliInstallPlan plan = plan_for("/ok/tool");
  plan.progress = [&](const TransferProgress& progress) {
    std::lock_guard guard(lock);
    reports.push_back(progress);
  };
  auto answer = install_cli(plan);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (CliCheck{.installed = true, .path = target().native(), .version = "vornmcp 2.0.0"}));
  EXPECT_EQ(read_text(target()), tool_script);
  EXPECT_EQ(mode_of(target()), 0755u);
  EXPECT_EQ(fs::read_symlink(root_ / "usr-local-bin/vornmcp"), target());
  EXPECT_EQ(read_text(home_ / ".zshrc"), "alias ll='ls -l'" + std::string(appended_block));
  EXPECT_EQ(read_text(home_ / ".profile"), "export EDITOR=vi" + std::string(appended_block));
  EXPECT_FALSE(fs::exists(home_ / ".bashrc"));
  EXPECT_FALSE(fs::exists(root_ / "privileged.log"));
  EXPECT_EQ(server_->request_count("/ok/tool"), 1u);
  EXPECT_EQ(server_->request_count("/ok/tool.sig"), 1u);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().received, tool_script.size());
  EXPECT_EQ(reports.back().total, tool_script.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(target().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(CliInstaller, ALinkAtTheToolsPlaceIsReplacedNotWrittenThrough) {
  serve_signed_tool("/through-link/tool");
  const fs::path elsewhere = root_ / "elsewhere/precious";
  write_text(elsewhere, "precious");
  ::chmod(elsewhere.c_str(), 0640);
  fs::create_directories(target().parent_path());
  fs::create_symlink(elsewhere, target());

  auto answer = install_cli(plan_for("/through-link/tool"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(read_text(elsewhere), "precious");
  EXPECT_EQ(mode_of(elsewhere), 0640u);
  EXPECT_FALSE(fs::is_symlink(target()));
  EXPECT_EQ(read_text(target()), tool_script);
  EXPECT_EQ(mode_of(target()), 0755u);
}

TEST_F(CliInstaller, CancelDuringTheDownloadKeepsTheOldToolAndLeavesNoTemporaryFile) {
  // Sent in 1 KiB pieces, a fifth of a second apart: about thirteen seconds unless cancelled.
  serve_signed_tool("/cancel/tool", std::string(tool_script) + "#" + std::string(std::size_t{64} * 1024, 'x') + "\n");
  write_text(target(), "old tool");
  ::chmod(target().c_str(), 0700);
  CancelSwitch installs;
  CliInstallPlan plan = plan_for("/trickle/200/cancel/tool");
  plan.cancel = installs.token();
  bool reported = false;
  plan.progress = [&](const TransferProgress& progress) {
    reported = progress.received > 0;
    installs.cancel_all();
  };

  auto answer = install_cli(plan);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已取消");
  EXPECT_TRUE(reported);
  EXPECT_EQ(read_text(target()), "old tool");
  EXPECT_EQ(mode_of(target()), 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(target().parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(server_->request_count("/trickle/200/cancel/tool.sig"), 0u);
}

TEST_F(CliInstaller, ReplacesAnOlderToolAndAnswersAnEmptyVersionWhenItDoesNotRun) {
  server_->put("/page/tool", "<html>not a program</html>");
  server_->sign("/page/tool");
  write_text(target(), "old");
  auto answer = install_cli(plan_for("/page/tool"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->version, "");
  EXPECT_EQ(read_text(target()), "<html>not a program</html>");
  EXPECT_EQ(mode_of(target()), 0755u);
}

TEST_F(CliInstaller, FailedDownloadsAnswerTheirTextAndKeepTheOldTool) {
  serve_signed_tool("/fail/good");
  serve_signed_tool("/fail/tampered");
  server_->put("/fail/tampered", std::string(tool_script) + "rm -rf ~\n");
  server_->put("/fail/unsigned", tool_script);
  server_->put("/fail/garbled", tool_script);
  server_->put("/fail/garbled.sig", "not base64 at all!");
  serve_signed_tool("/fail/other-key");
  serve_signed_tool("/fail/capped");

  struct Case {
    std::string name;
    std::string path;
    std::function<void(CliInstallPlan&)> adjust;
    std::string expected;  // exact, or a prefix when it ends with "..."
  };
  const std::vector<Case> cases = {
      {"404 with its reason phrase", "/fail/missing", nullptr, "下载失败: HTTP 404 Not Found"},
      {"status without a reason phrase", "/status/599/x", nullptr, "下载失败: HTTP 599 <unknown status code>"},
      {"signature of other bytes", "/fail/tampered", nullptr, "下载失败: 签名校验失败，文件可能被篡改"},
      {"no signature", "/fail/unsigned", nullptr, "下载失败: 无法获取签名文件: HTTP 404 Not Found"},
      {"signature that is not base64", "/fail/garbled", nullptr,
       "下载失败: 签名文件格式无效 (需要 64 字节 Ed25519 签名的 base64)"},
      {"signed by another key", "/fail/other-key",
       [](CliInstallPlan& plan) { plan.release_pubkey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="; },
       "下载失败: 签名校验失败，文件可能被篡改"},
      {"no public key configured", "/fail/good", [](CliInstallPlan& plan) { plan.release_pubkey = " "; },
       "下载失败: 未配置发布公钥，无法校验下载的文件"},
      {"public key of the wrong size", "/fail/good", [](CliInstallPlan& plan) { plan.release_pubkey = "AAAA"; },
       "下载失败: 发布公钥无效 (需要 32 字节 Ed25519 公钥的 base64)"},
      {"body cut short", "/short/fail/good", nullptr, "下载失败: transfer closed with..."},
      {"past the time limit", "/slow/3000/fail/good", [](CliInstallPlan& plan) { plan.download_limit = 500ms; },
       "下载失败: Operation timed out after..."},
      {"certificate not trusted", "/fail/good", [](CliInstallPlan& plan) { plan.ca_file = "/dev/null"; },
       "下载失败: ..."},
      {"tool past its size limit", "/fail/capped", [](CliInstallPlan& plan) { plan.tool_max_bytes = 10; },
       "下载失败: 文件大小超过上限 10 字节"},
      {"tool without a length that never ends", "/endless/tool",
       [](CliInstallPlan& plan) { plan.tool_max_bytes = 1u << 20; }, "下载失败: 文件大小超过上限 1 MiB"},
      {"tool announcing 3 GiB", "/length/3221225472/fail/capped", nullptr, "下载失败: 文件大小超过上限 256 MiB"},
      {"signature that never ends", "/endless-sig/fail/capped", nullptr,
       "下载失败: 无法获取签名文件: 文件大小超过上限 1 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    home_ = root / "home";
    write_text(target(), "old tool");
    ::chmod(target().c_str(), 0700);
    CliInstallPlan plan = plan_for(c.path);
    if (c.adjust) c.adjust(plan);

    auto answer = install_cli(plan);
    ASSERT_FALSE(answer) << answer->path.value_or("");
    if (c.expected.ends_with("...")) {
      EXPECT_TRUE(answer.error().starts_with(c.expected.substr(0, c.expected.size() - 3))) << answer.error();
    } else {
      EXPECT_EQ(answer.error(), c.expected);
    }
    EXPECT_EQ(read_text(target()), "old tool");
    EXPECT_EQ(mode_of(target()), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(target().parent_path()), fs::directory_iterator()), 1);
  }
  // Without a usable key nothing was fetched.
  EXPECT_EQ(server_->request_count("/fail/good"), 0u);
}

TEST_F(CliInstaller, LinkStepLeavesWhatIsThereAndFallsBackToThePrivilegedLink) {
  serve_signed_tool("/link/tool");
  struct Case {
    std::string name;
    std::function<void(const fs::path& link)> prepare;
    bool privileged_called;
  };
  const std::vector<Case> cases = {
      {"existing file kept", [](const fs::path& link) { write_text(link, "someone else's"); }, false},
      {"link to an existing file kept",
       [](const fs::path& link) {
         write_text(link.parent_path() / "elsewhere", "x");
         fs::create_symlink(link.parent_path() / "elsewhere", link);
       },
       false},
      {"dangling link: the privileged link replaces it",
       [](const fs::path& link) {
         fs::create_directories(link.parent_path());
         fs::create_symlink(link.parent_path() / "gone", link);
       },
       true},
      {"folder missing: the privileged link is tried and its failure ignored", [](const fs::path&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    home_ = root / "home";
    CliInstallPlan plan = plan_for("/link/tool");
    plan.link_path = root / "bin" / "vornmcp";
    const fs::path log = root / "privileged.log";
    plan.privileged_prefix = {write_script(root / "privileged", "echo \"$@\" > '" + log.native() + "'").native()};
    c.prepare(plan.link_path);
    const bool was_there = fs::exists(fs::symlink_status(plan.link_path));
    const fs::path before = was_there && fs::is_symlink(plan.link_path) ? fs::read_symlink(plan.link_path) : fs::path();

    auto answer = install_cli(plan);
    ASSERT_TRUE(answer) << answer.error();
    if (c.privileged_called) {
      EXPECT_EQ(read_text(log), "ln -sf " + target().native() + " " + plan.link_path.native() + "\n");
    } else {
      EXPECT_FALSE(fs::exists(log));
      if (!before.empty())
        EXPECT_EQ(fs::read_symlink(plan.link_path), before);
      else
        EXPECT_EQ(read_text(plan.link_path), "someone else's");
    }
  }
}

TEST(ShellStartFiles, AppendThePathBlockAfterTheLastLine) {
  struct Case {
    std::string name;
    std::string before;
    std::optional<std::string> after;
  };
  const std::vector<Case> cases = {
      {"ends with a line feed", "export A=1\n", "export A=1" + std::string(appended_block)},
      {"no final line feed", "export A=1", "export A=1" + std::string(appended_block)},
      {"several blank lines and spaces", "export A=1\n\n\n  \t\n\n", "export A=1" + std::string(appended_block)},
      {"empty file", "", std::string(appended_block)},
      {"marker in a comment", "# PATH=$HOME/.vorn/bin\n", std::nullopt},
      {"marker anywhere", "x=/home/me/.vorn/binaries\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_path_block(c.before), c.after);
  }
}

TEST(ShellStartFiles, EditsOnlyExistingFilesOnceKeepingModesAndLinks) {
  TempDir home;
  write_text(home / ".bashrc", "set -o vi\n");
  ::chmod((home / ".bashrc").c_str(), 0600);
  write_text(home / "dotfiles/profile", "umask 022\n");
  fs::create_symlink(home / "dotfiles/profile", home / ".profile");

  add_path_to_start_files(home.path());
  add_path_to_start_files(home.path());

  EXPECT_FALSE(fs::exists(home / ".zshrc"));
  EXPECT_EQ(read_text(home / ".bashrc"), "set -o vi" + std::string(appended_block));
  EXPECT_EQ(mode_of(home / ".bashrc"), 0600u);
  EXPECT_TRUE(fs::is_symlink(home / ".profile"));
  EXPECT_EQ(read_text(home / "dotfiles/profile"), "umask 022" + std::string(appended_block));
}

TEST(ShellStartFiles, SkipsFilesThatAreNotUtf8) {
  TempDir home;
  const std::string latin1 = "# caf\xE9\n";
  write_text(home / ".zshrc", latin1);
  add_path_to_start_files(home.path());
  EXPECT_EQ(read_text(home / ".zshrc"), latin1);
}

TEST(ToolDownload, UrlNamesThisPlatform) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(tool_download_url("dl.example:8443"), "https://dl.example:8443/dist/vornmcp-linux-x64");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(tool_download_url("dl.example:8443"), "https://dl.example:8443/dist/vornmcp-linux-arm64");
#else
  GTEST_SKIP() << "no download word for this build";
#endif
}

}  // namespace
}  // namespace vornmcp

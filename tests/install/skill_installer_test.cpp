#include "install/skill_installer.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "install/https_server.hpp"
#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using namespace std::chrono_literals;

constexpr std::string_view kInstalled = "Vorn Skill 已安装到 ~/.vorn/skill/";
constexpr std::string_view kAlreadyInstalled = "Vorn Skill 已安装";
constexpr std::string_view kNoSource = "GitHub 和 Gitee 均不可达，跳过 Skill 下载";

// A gzip tar of a repository folder, as the code hosts publish it: one top folder.
std::string skill_archive() {
  TempDir folder;
  write_text(folder / "vorn_skill-main/SKILL.md", "# Vorn Skill\n");
  write_text(folder / "vorn_skill-main/references/api.md", "api\n");
  const std::vector<std::string> tar{"tar", "-czf", (folder / "skill.tar.gz").native(), "-C", folder.path().native(),
                                     "vorn_skill-main"};
  auto run = run_process(tar, {.time_limit = 30s});
  if (!run || !run->succeeded()) throw std::runtime_error("tar failed");
  return read_text(folder / "skill.tar.gz");
}

std::vector<fs::path> temporary_archives(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().native().starts_with("_skill")) found.push_back(entry.path());
  }
  return found;
}

class SkillInstaller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpsServer;
    server_->put("/good.tar.gz", skill_archive());
    server_->put("/corrupt.tar.gz", "\x1f\x8b this is no archive");
  }
  static void TearDownTestSuite() { delete server_; }

  SkillInstallPlan plan_for(std::vector<std::string> urls) const {
    return {.home = home_.path(), .archive_urls = std::move(urls), .ca_file = server_->ca_file().native(),
            .download_limit = 10s, .unpack_limit = 30s};
  }
  fs::path skill() const { return home_ / ".vorn/skill"; }

  static HttpsServer* server_;
  TempDir home_;
};

HttpsServer* SkillInstaller::server_ = nullptr;

TEST_F(SkillInstaller, MarkerPresentAnswersAtOnceWithoutARequest) {
  for (bool as_file : {false, true}) {
    SCOPED_TRACE(as_file ? "marker is a file" : "marker is an empty folder");
    TempDir home;
    if (as_file) write_text(home / ".vorn/skill/references", "");
    else fs::create_directories(home / ".vorn/skill/references");
    SkillInstallPlan plan = plan_for({server_->url("/marker/first.tar.gz"), server_->url("/marker/second.tar.gz")});
    plan.home = home.path();
    EXPECT_EQ(install_skill(plan), (SkillInstall{.unpacked = false, .message = std::string(kAlreadyInstalled)}));
  }
  for (const std::string& path : server_->requests()) EXPECT_FALSE(path.starts_with("/marker/")) << path;
}

TEST_F(SkillInstaller, UnpacksFromTheFirstSourceThatDelivers) {
  struct Case {
    std::string name;
    std::string first;
  };
  const std::vector<Case> cases = {
      {"first answers 404", server_->url("/status/404/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz")},
      {"first unreachable", "https://127.0.0.1:1/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz"},
      {"first cuts its body short", server_->url("/short/good.tar.gz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    SkillInstallPlan plan = plan_for({c.first, server_->url("/good.tar.gz")});
    plan.home = home.path();
    write_text(home / ".vorn/skill/notes.txt", "mine");

    EXPECT_EQ(install_skill(plan), (SkillInstall{.unpacked = true, .message = std::string(kInstalled)}));
    EXPECT_EQ(read_text(home / ".vorn/skill/references/api.md"), "api\n");
    EXPECT_EQ(read_text(home / ".vorn/skill/SKILL.md"), "# Vorn Skill\n");
    EXPECT_EQ(read_text(home / ".vorn/skill/notes.txt"), "mine");
    EXPECT_TRUE(temporary_archives(home / ".vorn/skill").empty());
    // Installed now: the next call makes no request.
    EXPECT_EQ(install_skill(plan), (SkillInstall{.unpacked = false, .message = std::string(kAlreadyInstalled)}));
  }
}

TEST_F(SkillInstaller, BothSourcesFailingLeavesAnEmptySkillFolder) {
  // A server error, then an answer slower than the time limit.
  SkillInstallPlan plan = plan_for({server_->url("/status/500/a.tar.gz"), server_->url("/slow/3000/good.tar.gz")});
  plan.download_limit = 500ms;
  auto answer = install_skill(plan);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kNoSource);
  EXPECT_TRUE(fs::is_directory(skill()));
  EXPECT_TRUE(fs::is_empty(skill()));
}

TEST_F(SkillInstaller, CorruptArchiveIsDeletedAndReported) {
  auto answer = install_skill(plan_for({server_->url("/corrupt.tar.gz")}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "解压 Skill 失败");
  EXPECT_TRUE(temporary_archives(skill()).empty());
  EXPECT_FALSE(fs::exists(skill() / "references"));
}

TEST_F(SkillInstaller, OverlappingCallsShareOneDownload) {
  SharedRun<SkillRun> shared;
  const SkillInstallPlan plan = plan_for({server_->url("/slow/1500/good.tar.gz")});
  SkillRun first, second;
  std::thread one([&] { first = install_skill(plan, shared); });
  // The second call starts once the first one's request is on its way.
  while (server_->request_count("/slow/1500/good.tar.gz") == 0) std::this_thread::sleep_for(10ms);
  std::thread two([&] { second = install_skill(plan, shared); });
  one.join();
  two.join();

  const SkillInstall unpacked{.unpacked = true, .message = std::string(kInstalled)};
  EXPECT_EQ(first, unpacked);
  EXPECT_EQ(second, unpacked);
  EXPECT_EQ(server_->request_count("/slow/1500/good.tar.gz"), 1u);
  EXPECT_TRUE(temporary_archives(skill()).empty());
}

TEST(SkillSources, AreTheTwoCodeHostsArchives) {
  EXPECT_EQ(skill_archive_urls("gh.example", "ge.example:8443"),
            (std::vector<std::string>{"https://gh.example/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz",
                                      "https://ge.example:8443/quelvaro/vorn_skill/repository/archive/master.tar.gz"}));
}

}  // namespace
}  // namespace vornmcp

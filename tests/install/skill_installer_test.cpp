#include "install/skill_installer.hpp"
#include "install/release_download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>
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

constexpr std::string_view installed_text = "Vorn Skill 已安装到 ~/.vorn/skill/";
constexpr std::string_view already_installed_text = "Vorn Skill 已安装";
constexpr std::string_view no_source_text = "GitHub 和 Gitee 均不可达，跳过 Skill 下载";
constexpr std::string_view unpack_failed_text = "解压 Skill 失败";

// A gzip tar of a repository folder, as the code hosts publish it: one top folder. `padding`
// bytes of noise make it large enough to be sent in many pieces.
std::string skill_archive(std::size_t padding = 0) {
  TempDir folder;
  write_text(folder / "vorn_skill-main/SKILL.md", "# Vorn Skill\n");
  write_text(folder / "vorn_skill-main/references/api.md", "api\n");
  if (padding != 0) {
    auto noise = run_process(std::vector<std::string>{"head", "-c", std::to_string(padding), "/dev/urandom"},
                             {.time_limit = 30s});
    if (!noise || !noise->succeeded()) throw std::runtime_error("head failed");
    write_text(folder / "vorn_skill-main/noise.bin", noise->standard_output);
  }
  const std::vector<std::string> tar{
      "tar", "-czf", (folder / "skill.tar.gz").native(), "-C", folder.path().native(), "vorn_skill-main"};
  auto run = run_process(tar, {.time_limit = 30s});
  if (!run || !run->succeeded()) throw std::runtime_error("tar failed");
  return read_text(folder / "skill.tar.gz");
}

// The names in a folder.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().native());
  return names;
}

class SkillInstaller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpsServer;
    good_archive_ = new std::string(skill_archive());
    server_->put("/good.tar.gz", *good_archive_);
    server_->put("/padded.tar.gz", skill_archive(std::size_t{64} * 1024));
    TempDir crafted;
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::vector<std::string> make{python, std::string(VORNMCP_TEST_FIXTURES) + "/skill_archives.py",
                                        crafted.path().native(), (crafted / "outside").native()};
    auto made = run_process(make, {.time_limit = 60s});
    if (!made || !made->succeeded()) throw std::runtime_error("skill_archives.py failed");
    for (const char* name : {"symlink", "setuid", "truncated", "not-gzip"}) {
      server_->put("/crafted/" + std::string(name) + ".tar.gz", read_text(crafted / (std::string(name) + ".tar.gz")));
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    delete good_archive_;
  }

  SkillInstallPlan plan_for(std::vector<std::string> urls) const {
    return {.home = home_.path(),
            .archive_urls = std::move(urls),
            .ca_file = server_->ca_file().native(),
            .download_limit = 60s};
  }
  fs::path skill() const { return home_ / ".vorn/skill"; }

  static HttpsServer* server_;
  static std::string* good_archive_;
  TempDir home_;
};

HttpsServer* SkillInstaller::server_ = nullptr;
std::string* SkillInstaller::good_archive_ = nullptr;

TEST_F(SkillInstaller, MarkerPresentAnswersAtOnceWithoutARequest) {
  for (bool as_file : {false, true}) {
    SCOPED_TRACE(as_file ? "marker is a file" : "marker is an empty folder");
    TempDir home;
    if (as_file)
      write_text(home / ".vorn/skill/references", "");
    else
      fs::create_directories(home / ".vorn/skill/references");
    SkillInstallPlan plan = plan_for({server_->url("/marker/first.tar.gz"), server_->url("/marker/second.tar.gz")});
    plan.home = home.path();
    EXPECT_EQ(install_skill(plan), (SkillInstall{.unpacked = false, .message = std::string(already_installed_text)}));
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
      {"first sends more than the archive limit", server_->url("/endless/main.tar.gz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    SkillInstallPlan plan = plan_for({c.first, server_->url("/good.tar.gz")});
    plan.home = home.path();
    plan.archive_max_bytes = 1u << 20;

    EXPECT_EQ(install_skill(plan), (SkillInstall{.unpacked = true, .message = std::string(installed_text)}));
    EXPECT_EQ(read_text(home / ".vorn/skill/references/api.md"), "api\n");
    EXPECT_EQ(read_text(home / ".vorn/skill/SKILL.md"), "# Vorn Skill\n");
    // No staging folder or archive left beside it or in it.
    EXPECT_EQ(names_in(home / ".vorn"), std::set<std::string>{"skill"});
    EXPECT_EQ(names_in(home / ".vorn/skill"), (std::set<std::string>{"SKILL.md", "references"}));
    // Installed now: the next call makes no request.
    EXPECT_EQ(install_skill(plan), (SkillInstall{.unpacked = false, .message = std::string(already_installed_text)}));
  }
}

TEST_F(SkillInstaller, KeepsTheUsersFilesInTheSkillFolder) {
  write_text(skill() / "notes.txt", "mine");
  write_text(skill() / "drafts/idea.md", "idea");
  // The archive's file replaces an old one of the same name.
  write_text(skill() / "SKILL.md", "old");
  struct stat before {};
  ASSERT_EQ(::stat((skill() / "notes.txt").c_str(), &before), 0);

  EXPECT_EQ(install_skill(plan_for({server_->url("/good.tar.gz")})),
            (SkillInstall{.unpacked = true, .message = std::string(installed_text)}));
  EXPECT_EQ(read_text(skill() / "notes.txt"), "mine");
  EXPECT_EQ(read_text(skill() / "drafts/idea.md"), "idea");
  EXPECT_EQ(read_text(skill() / "SKILL.md"), "# Vorn Skill\n");
  EXPECT_EQ(read_text(skill() / "references/api.md"), "api\n");
  struct stat after {};
  ASSERT_EQ(::stat((skill() / "notes.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(names_in(home_ / ".vorn"), std::set<std::string>{"skill"});
}

TEST_F(SkillInstaller, AFolderOfTheUsersWhereTheArchiveHasAFileStopsTheInstall) {
  write_text(skill() / "SKILL.md/mine.txt", "mine");
  auto answer = install_skill(plan_for({server_->url("/good.tar.gz")}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), unpack_failed_text);
  EXPECT_EQ(read_text(skill() / "SKILL.md/mine.txt"), "mine");
  EXPECT_EQ(names_in(skill()), std::set<std::string>{"SKILL.md"});
  EXPECT_EQ(names_in(home_ / ".vorn"), std::set<std::string>{"skill"});
}

TEST_F(SkillInstaller, BothSourcesFailingLeavesAnEmptySkillFolderAndSaysWhy) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    // Past the size limit: the source was reached, so the limit is the reason given.
    bool too_large;
  };
  const Case cases[] = {
      {"a server error, then an answer slower than the limit",
       {"/status/500/a.tar.gz", "/slow/3000/good.tar.gz"},
       false},
      {"an endless body, then a server error", {"/endless/main.tar.gz", "/status/500/a.tar.gz"}, true},
      {"a server error, then an endless body", {"/status/500/a.tar.gz", "/endless/main.tar.gz"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> urls;
    urls.reserve(c.paths.size());
    for (const std::string& path : c.paths) urls.push_back(server_->url(path));
    SkillInstallPlan plan = plan_for(urls);
    plan.download_limit = c.too_large ? 20s : 500ms;
    plan.archive_max_bytes = std::size_t{1} << 20;
    auto answer = install_skill(plan);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.too_large ? "下载 Skill 失败: " + size_limit_text(plan.archive_max_bytes)
                                          : std::string(no_source_text));
    EXPECT_TRUE(fs::is_directory(skill()));
    EXPECT_TRUE(fs::is_empty(skill()));
    EXPECT_EQ(names_in(home_ / ".vorn"), std::set<std::string>{"skill"});
  }
}

TEST_F(SkillInstaller, RefusedArchiveLeavesNoPartOfTheSkillAndNoMarker) {
  // Each of these holds a sound references/ folder before what gets it refused.
  for (const char* name : {"symlink", "setuid", "truncated", "not-gzip"}) {
    SCOPED_TRACE(name);
    TempDir home;
    SkillInstallPlan plan = plan_for({server_->url("/crafted/" + std::string(name) + ".tar.gz")});
    plan.home = home.path();
    write_text(home / ".vorn/skill/notes.txt", "mine");
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The second call tries again instead of taking a half-unpacked folder for an install.
      auto answer = install_skill(plan);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), unpack_failed_text);
      EXPECT_EQ(names_in(home / ".vorn/skill"), std::set<std::string>{"notes.txt"});
      EXPECT_EQ(names_in(home / ".vorn"), std::set<std::string>{"skill"});
    }
  }
}

TEST_F(SkillInstaller, CancelStopsTheDownloadAndLeavesNothing) {
  CancelSwitch installs;
  SkillInstallPlan plan = plan_for({server_->url("/trickle/200/padded.tar.gz"), server_->url("/cancel/second.tar.gz")});
  plan.cancel = installs.token();
  std::vector<TransferProgress> reports;
  plan.progress = [&](const TransferProgress& progress) {
    reports.push_back(progress);
    installs.cancel_all();
  };
  auto answer = install_skill(plan);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已取消");
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(reports.front().received, 0u);
  EXPECT_TRUE(fs::is_empty(skill()));
  EXPECT_EQ(names_in(home_ / ".vorn"), std::set<std::string>{"skill"});
  // The second source is not tried once cancelled.
  EXPECT_EQ(server_->request_count("/cancel/second.tar.gz"), 0u);
}

TEST_F(SkillInstaller, ReportsProgressUpToTheWholeArchive) {
  std::mutex lock;
  std::vector<TransferProgress> reports;
  SkillInstallPlan plan = plan_for({server_->url("/good.tar.gz")});
  plan.progress = [&](const TransferProgress& progress) {
    std::lock_guard guard(lock);
    reports.push_back(progress);
  };
  ASSERT_TRUE(install_skill(plan));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().received, good_archive_->size());
  EXPECT_EQ(reports.back().total, good_archive_->size());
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

  const SkillInstall unpacked{.unpacked = true, .message = std::string(installed_text)};
  EXPECT_EQ(first, unpacked);
  EXPECT_EQ(second, unpacked);
  EXPECT_EQ(server_->request_count("/slow/1500/good.tar.gz"), 1u);
  EXPECT_EQ(names_in(home_ / ".vorn"), std::set<std::string>{"skill"});
}

TEST(SkillSources, AreTheTwoCodeHostsArchives) {
  EXPECT_EQ(skill_archive_urls("gh.example", "ge.example:8443"),
            (std::vector<std::string>{"https://gh.example/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz",
                                      "https://ge.example:8443/quelvaro/vorn_skill/repository/archive/master.tar.gz"}));
}

}  // namespace
}  // namespace vornmcp

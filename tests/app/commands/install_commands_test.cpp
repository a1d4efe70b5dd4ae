// The download commands through the bridge with a window that records what reaches its page:
// progress events for the calling window, and cancel_install stopping a running download.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <set>

#include "app/app_context.hpp"
#include "app/bridge.hpp"
#include "app/fake_shell.hpp"
#include "install/https_server.hpp"
#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindow;
using testing::HttpsServer;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using namespace std::chrono_literals;

constexpr std::string_view github_path = "/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz";

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class InstallCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpsServer;
    TempDir folder;
    write_text(folder / "vorn_skill-main/references/guide.md", "guide\n");
    // Noise that does not compress, so the archive comes in many pieces.
    std::string noise(std::size_t{64} << 10, '\0');
    std::uint32_t state = 12345;
    for (char& byte : noise) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    write_text(folder / "vorn_skill-main/noise.bin", noise);
    const std::vector<std::string> tar{
        "tar", "-czf", (folder / "a.tgz").native(), "-C", folder.path().native(), "vorn_skill-main"};
    auto packed = run_process(tar, {.time_limit = 30s});
    if (!packed || !packed->succeeded()) throw std::runtime_error("tar failed");
    archive_ = new std::string(read_text(folder / "a.tgz"));
    server_->put(github_path, *archive_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete archive_;
  }

  // Calls through the bridge as the page of `window_` would.
  std::future<Answer> call(std::string_view name) {
    auto answer = std::make_shared<std::promise<Answer>>();
    bridge_.call(name, json::object(), Caller{.window = &window_, .window_label = "main", .app_page = true},
                 [answer](Answer settled) { answer->set_value(std::move(settled)); });
    return answer->get_future();
  }

  static HttpsServer* server_;
  static std::string* archive_;
  TempDir home_;
  AppContext context_{home_.path(), "/nonexistent-exe"};
  TaskRunner runner_;
  Bridge bridge_{context_, runner_, nullptr, panel_call_table()};
  FakeWindow window_;
};

HttpsServer* InstallCommands::server_ = nullptr;
std::string* InstallCommands::archive_ = nullptr;

TEST_F(InstallCommands, ProgressReachesTheCallingWindowEndingAtTheWholeArchive) {
  ScopedEnvironment environment{{"VORNMCP_GITHUB_HOST", server_->host()},
                                {"VORNMCP_CA_FILE", server_->ca_file().native()}};
  const Answer answer = call("install_skill").get();
  ASSERT_EQ(answer.kind, Answer::Kind::value) << answer.text;
  EXPECT_EQ(answer.value["message"], "Vorn Skill 已安装到 ~/.vorn/skill/");

  const auto events = window_.messages("install-progress");
  ASSERT_FALSE(events.empty());
  for (const auto& event : events) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : event.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"step", "received", "total"}));
    EXPECT_EQ(event["step"], "skill");
  }
  EXPECT_EQ(events.back()["received"], archive_->size());
  EXPECT_EQ(events.back()["total"], archive_->size());
}

TEST_F(InstallCommands, CancelInstallStopsTheRunningDownload) {
  // The archive trickles in 1 KiB pieces a fifth of a second apart: over ten seconds unless cancelled.
  ScopedEnvironment environment{{"VORNMCP_GITHUB_HOST", server_->host() + "/trickle/200"},
                                {"VORNMCP_GITEE_HOST", server_->host() + "/cancel-second"},
                                {"VORNMCP_CA_FILE", server_->ca_file().native()}};
  auto install = call("install_skill");
  window_.wait_for("install-progress", [](const json& event) { return event["received"].get<std::uint64_t>() > 0; });

  const Answer cancelled = call("cancel_install").get();
  EXPECT_EQ(cancelled.kind, Answer::Kind::value);
  EXPECT_EQ(cancelled.value, nullptr);
  const Answer answer = install.get();
  EXPECT_EQ(answer.kind, Answer::Kind::error);
  EXPECT_EQ(answer.text, "已取消");
  EXPECT_TRUE(fs::is_empty(home_ / ".vorn/skill"));
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / ".vorn"), fs::directory_iterator()), 1);
  for (const std::string& path : server_->requests()) EXPECT_FALSE(path.starts_with("/cancel-second/")) << path;

  // The cancel is spent: the next install runs to its end.
  ScopedEnvironment direct{{"VORNMCP_GITHUB_HOST", server_->host()}};
  const Answer again = call("install_skill").get();
  ASSERT_EQ(again.kind, Answer::Kind::value) << again.text;
  EXPECT_EQ(read_text(home_ / ".vorn/skill/references/guide.md"), "guide\n");
}

}  // namespace
}  // namespace vornmcp

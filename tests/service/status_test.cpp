#include "service/status.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "service/service_process_support.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_text;

TEST(ServiceStatus, OwnChildIsReportedWhileItHasNotEndedWhateverServePidSays) {
  auto service = testing::start_stand_in_service();
  const std::string live = std::to_string(service->pid());
  const std::optional<std::string> pid_files[] = {std::nullopt, live, "not a pid", "0"};
  for (const auto& pid_file : pid_files) {
    SCOPED_TRACE(pid_file.value_or("no serve.pid"));
    TempDir home;
    if (pid_file) write_text(home / ".vorn/serve.pid", *pid_file);
    ServiceChild sidecar;
    sidecar.pid = 4242;
    ServiceStatus status = get_status(sidecar, home.path());
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.pid, 4242u);

    // Once it has ended, serve.pid decides.
    sidecar.ended = true;
    status = get_status(sidecar, home.path());
    EXPECT_EQ(status.running, pid_file == live);
    EXPECT_EQ(status.pid, pid_file == live ? std::optional<std::uint32_t>(service->pid()) : std::nullopt);
  }
}

TEST(ServiceStatus, WithoutOwnChildServePidDecides) {
  struct Case {
    std::optional<std::string> pid_file;
    bool running;
  };
  auto service = testing::start_stand_in_service();
  const std::string live = std::to_string(service->pid());
  testing::RunningProcess sleeper("/bin/sleep", {"sleep", "100"});
  testing::RunningProcess lookalike("/bin/sleep", {"vornmcp", "100"});
  const Case cases[] = {
      {std::nullopt, false},
      {" " + live + " \n", true},
      {"+" + live, true},
      {"-" + live, false},
      {live + "x", false},
      {"4294967296", false},
      {std::to_string(testing::exited_pid()), false},
      {"1", false},
      {std::to_string(sleeper.pid()), false},
      {std::to_string(lookalike.pid()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid_file.value_or("no serve.pid"));
    TempDir home;
    if (c.pid_file) write_text(home / ".vorn/serve.pid", *c.pid_file);
    ServiceChild sidecar;
    ServiceStatus status = get_status(sidecar, home.path());
    EXPECT_EQ(status.running, c.running);
    EXPECT_EQ(status.pid, c.running ? std::optional<std::uint32_t>(service->pid()) : std::nullopt);
  }
}

TEST(ServiceStatus, AFifoAtServePidDoesNotHoldTheLock) {
  TempDir home;
  std::filesystem::create_directories(home / ".vorn");
  ASSERT_EQ(::mkfifo((home / ".vorn/serve.pid").c_str(), 0600), 0);
  ServiceChild sidecar;
  // A blocking open would wait for a writer, with the lock held, until the test's time-out.
  EXPECT_FALSE(get_status(sidecar, home.path()).running);
}

TEST(ServiceStatus, LoginAndKeyPreviewComeFromTheSettingsFile) {
  struct Case {
    std::optional<std::string> config;
    bool logged_in;
    std::optional<std::string> preview;
  };
  auto with_key = [](const std::string& key) { return R"({"appKey": ")" + key + R"(", "registryUrl": null})"; };
  const Case cases[] = {
      {std::nullopt, false, std::nullopt},
      {R"({"appKey": null, "registryUrl": "r"})", false, std::nullopt},
      {R"({"appKey": 12345678})", false, std::nullopt},
      {with_key(""), true, "..."},
      {with_key("abc"), true, "abc..."},
      {with_key("abcdefgh"), true, "abcdefgh..."},
      {with_key("abcdefghijkl"), true, "abcdefgh..."},
      {with_key("ab密钥cd"), true, "ab密钥..."},  // the eighth byte ends a character
      {with_key("abc密钥"), true, "abc密..."},    // the cut would split 钥: back to its start
      {with_key("🔑🔑🔑"), true, "🔑🔑..."},
      {with_key("a🔑🔑"), true, "a🔑..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.value_or("no config.json"));
    TempDir home;
    if (c.config) write_text(home / ".vorn/config.json", *c.config);
    ServiceChild sidecar;
    ServiceStatus status = get_status(sidecar, home.path());
    EXPECT_EQ(status.logged_in, c.logged_in);
    EXPECT_EQ(status.app_key_preview, c.preview);
  }
}

TEST(ServiceStatus, WaitsForTheLockAndReadsThePidStoredUnderIt) {
  TempDir home;
  ServiceChild sidecar;
  std::unique_lock held(sidecar.lock);
  auto answer = std::async(std::launch::async, [&] { return get_status(sidecar, home.path()); });
  EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout) << "get_status ran without the lock";
  sidecar.pid = 4242;
  held.unlock();
  ServiceStatus status = answer.get();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, 4242u);
}

}  // namespace
}  // namespace vornmcp

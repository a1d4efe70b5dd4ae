#include "service/status.hpp"

#include <gtest/gtest.h>

#include <future>

#include "service/service_process_support.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_text;

TEST(ServiceStatus, OwnChildIsReportedWhateverServePidSays) {
  const std::uint32_t own = static_cast<std::uint32_t>(testing::exited_pid());  // trusted even after it ended
  const std::string live = std::to_string(::getpid());
  const std::optional<std::string> pid_files[] = {std::nullopt, live, "not a pid", "0"};
  for (const auto& pid_file : pid_files) {
    SCOPED_TRACE(pid_file.value_or("no serve.pid"));
    TempDir home;
    if (pid_file) write_text(home / ".vorn/serve.pid", *pid_file);
    ServiceChild sidecar;
    sidecar.pid = own;
    ServiceStatus status = get_status(sidecar, home.path());
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.pid, own);
  }
}

TEST(ServiceStatus, WithoutOwnChildServePidDecides) {
  struct Case {
    std::optional<std::string> pid_file;
    std::optional<std::uint32_t> pid;
  };
  const auto live = static_cast<std::uint32_t>(::getpid());
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {" " + std::to_string(live) + " \n", live},
      {"+" + std::to_string(live), live},
      {"-" + std::to_string(live), std::nullopt},
      {std::to_string(live) + "x", std::nullopt},
      {"4294967296", std::nullopt},
      {std::to_string(testing::exited_pid()), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid_file.value_or("no serve.pid"));
    TempDir home;
    if (c.pid_file) write_text(home / ".vorn/serve.pid", *c.pid_file);
    ServiceChild sidecar;
    ServiceStatus status = get_status(sidecar, home.path());
    EXPECT_EQ(status.running, c.pid.has_value());
    EXPECT_EQ(status.pid, c.pid);
  }
}

TEST(ServiceStatus, LoginAndKeyPreviewComeFromTheSettingsFile) {
  struct Case {
    std::optional<std::string> config;
    bool logged_in;
    std::optional<std::string> preview;
  };
  auto with_key = [](std::string key) { return R"({"appKey": ")" + key + R"(", "registryUrl": null})"; };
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

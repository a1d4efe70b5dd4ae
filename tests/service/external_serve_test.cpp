#include "service/external_serve.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/child_process.hpp"
#include "service/service_process_support.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::TempDir;

// "{live}" stands for a running process, "{gone}" for one that has exited.
std::string with_pids(std::string text, pid_t live, pid_t gone) {
  text = std::regex_replace(text, std::regex(R"(\{live\})"), std::to_string(live));
  return std::regex_replace(text, std::regex(R"(\{gone\})"), std::to_string(gone));
}

TEST(ExternalServe, PidFileRulesDecideWhetherAServiceRuns) {
  struct Case {
    const char* pid_file;  // nullptr: no file
    bool running;
  };
  const Case cases[] = {
      {nullptr, false},
      {"{live}", true},
      {"  {live} \n", true},
      {"\t\r\n{live}\r\n\r\n", true},
      {"\u3000\u00a0{live}\u2028\u0085", true},  // Unicode white space, not only ASCII
      {"+{live}", true},
      {"++{live}", false},
      {"-{live}", false},
      {"{live}abc", false},
      {"{live} 1", false},
      {"0x10", false},
      {"", false},
      {"+", false},
      {" \n", false},
      {"4294967296", false},
      {"99999999999999999999", false},
      {"{gone}", false},
      {"{live}\n\xff", false},  // not UTF-8 text
      // 0, and ids beyond a positive pid_t, mean groups or every process to kill(); none names the service.
      {"0", false},
      {"4294967295", false},
      {"2147483648", false},
  };
  const pid_t live = ::getpid();
  const pid_t gone = testing::exited_pid();
  for (const Case& c : cases) {
    TempDir home;
    std::string text = c.pid_file ? with_pids(c.pid_file, live, gone) : "";
    SCOPED_TRACE(c.pid_file ? "serve.pid: \"" + text + "\"" : "no serve.pid");
    if (c.pid_file) testing::write_text(home / ".vorn/serve.pid", text);

    ExternalServe serve = detect_external_serve(home.path());

    EXPECT_EQ(serve.running, c.running);
    if (c.running) {
      EXPECT_EQ(serve.pid, static_cast<std::uint32_t>(live));
    } else {
      EXPECT_EQ(serve.pid, std::nullopt);
    }
  }
  TempDir home;
  testing::write_text(home / ".vorn/serve.pid", std::to_string(gone));
  detect_external_serve(home.path());
  EXPECT_TRUE(std::filesystem::exists(home / ".vorn/serve.pid")) << "a stale pid file is left in place";
}

TEST(ExternalServe, FindsTheStandInServiceThroughThePidFileItWrites) {
  TempDir dir;
  const auto tool = testing::place_stand_in(dir / "bin") / "binaries/vornmcp";
  const std::string arguments[] = {"HOME=" + (dir / "home").string(), "STANDIN_WRITE_PID=1", tool.string(), "serve"};
  auto started = start_detached_process("/usr/bin/env", arguments);
  ASSERT_TRUE(started.has_value()) << started.error();
  testing::KillAtEnd kill_at_end;
  kill_at_end.hold(*started);

  const auto pid_file = dir / "home/.vorn/serve.pid";
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(pid_file); }));
  ExternalServe serve;
  ASSERT_TRUE(testing::eventually([&] {
    serve = detect_external_serve(dir / "home");
    return serve.running;
  }));
  EXPECT_EQ(serve.pid, static_cast<std::uint32_t>(*started));
  EXPECT_EQ(testing::read_text(pid_file), std::to_string(*serve.pid) + "\n");

  ::kill(static_cast<pid_t>(*serve.pid), SIGTERM);
  EXPECT_TRUE(testing::eventually([&] { return !std::filesystem::exists(pid_file); }))
      << "the stand-in removes its pid file when stopped";
}

}  // namespace
}  // namespace vornmcp
